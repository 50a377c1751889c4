// Wrong passwords are limited per address, per network and per account from one address, and no
// one can lock someone else's account.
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

// Misses are never counted per account alone: a guesser with many networks is stopped per
// network, and the owner, elsewhere, still signs in at once.
TEST(ServicePasswordGuesses, GuessesFromManyNetworksNeverLockTheOwnerOut) {
    ServiceProcess service({"--password-guess-limit", "2"});
    service.addUser("owner@example.com", "right password");
    Device device = service.newDevice(), owner = service.newDevice();
    for (const char* source : {"127.0.1.2", "127.0.2.3", "127.0.3.4", "127.0.4.5"}) {
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(signIn(service, source, device, "owner@example.com", "wrong").status, 401);
        EXPECT_EQ(signIn(service, source, device, "owner@example.com", "right password").status, 429);
    }
    // Other addresses of a stopped network share its larger allowance, then stop too.
    int allowed = 0;
    for (int i = 10; i < 20; ++i)
        allowed +=
            signIn(service, "127.0.1." + std::to_string(i), device, "owner@example.com", "wrong").status ==
            401;
    EXPECT_EQ(allowed, 6) << "four times the limit per /24, two of them used already";
    EXPECT_EQ(signIn(service, "127.0.0.9", owner, "owner@example.com", "right password").status, 200);
}
