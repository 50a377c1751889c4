// Wrong passwords are limited per address and per account, and one address cannot lock someone
// else's account.
#include "support/service_process.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace servicetest;

namespace {

HttpResult signIn(const ServiceProcess& service, const std::string& source, const Device& device,
                  const std::string& user, const std::string& password) {
    Json::Value credentials;
    credentials["user_id"] = user;
    credentials["password"] = password;
    return service.apiFrom(source, "auth/user", credentials, device.token);
}

} // namespace

TEST(ServicePasswordGuesses, AnAddressIsStoppedAfterAFewWrongPasswordsWithoutLockingTheAccount) {
    ServiceProcess service({"--password-guess-limit", "3"});
    service.addUser("owner@example.com", "right password");
    Device attacker = service.newDevice(), owner = service.newDevice();

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(
            signIn(service, "127.0.0.2", attacker, "owner@example.com", "guess " + std::to_string(i)).status,
            401);
    // The address is stopped, for the right password too and for other accounts ("OWNER" is the same
    // account in other letter case).
    EXPECT_EQ(signIn(service, "127.0.0.2", attacker, "owner@example.com", "right password").status, 429);
    EXPECT_EQ(signIn(service, "127.0.0.2", attacker, "someone@example.com", "anything").status, 429);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(signIn(service, "127.0.0.2", attacker, "OWNER@example.com", "again").status, 429);

    // The owner, elsewhere, still signs in.
    auto signedIn = signIn(service, "127.0.0.3", owner, "owner@example.com", "right password");
    EXPECT_EQ(signedIn.status, 200);
    EXPECT_FALSE(signedIn.json()["access_token"].asString().empty());
}

TEST(ServicePasswordGuesses, AnAccountGuessedAtFromManyAddressesIsStoppedForAWhile) {
    ServiceProcess service({"--password-guess-limit", "2", "--password-guess-window", "3"});
    service.addUser("owner@example.com", "right password");
    Device device = service.newDevice();
    for (const char* source : {"127.0.0.2", "127.0.0.3"})
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(signIn(service, source, device, "owner@example.com", "wrong").status, 401);
    EXPECT_EQ(signIn(service, "127.0.0.4", device, "owner@example.com", "right password").status, 429);
    // Only for the window.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    long status = 0;
    while (status != 200 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        status = signIn(service, "127.0.0.4", device, "owner@example.com", "right password").status;
    }
    EXPECT_EQ(status, 200);
}
