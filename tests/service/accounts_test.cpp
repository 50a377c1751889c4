// User accounts: registration, changes and the account's device list.
#include "support/service_process.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace servicetest;

namespace {

// An empty argument leaves its field out of the body, so a case with "" tests a missing field
// rather than an empty string.
Json::Value credentials(const std::string& user, const std::string& password) {
    Json::Value body;
    if (!user.empty())
        body["user_id"] = user;
    if (!password.empty())
        body["password"] = password;
    return body;
}

// Sorted, because the tests compare sets of devices and must not depend on the order of the
// service's list; expected lists of several ids are sorted the same way.
std::vector<std::string> listedIds(const HttpResult& list) {
    std::vector<std::string> ids;
    const Json::Value reply = list.json();
    for (const auto& d : reply["device"])
        ids.push_back(d["device_id"].asString());
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

TEST(ServiceAccounts, RegistrationAnswersTheRefusalsAndStoresOnlySlowHashes) {
    ServiceProcess service;
    Device device = service.newDevice();
    struct Case {
        std::string user, password, error;
    } cases[] = {
        {"ada@example.org", "first password", ""},
        {"ada@example.org", "other password", "exist_user_id"},
        {"ADA@Example.org", "other password", "exist_email"},
        {"", "first password", "invalid_user_id"},
        {"ab", "first password", "invalid_user_id"},
        {"ada lovelace", "first password", "invalid_user_id"},
        {"bob@example.org", "", "invalid_password"},
        {"bob@example.org", "short", "invalid_password"},
        {"bob@example.org", std::string(1025, 'p'), "invalid_password"},
    };
    // The order of the cases matters: the first creates the account that the next two collide
    // with. The identical id gives exist_user_id, while one that differs only in letter case gives
    // exist_email.
    for (const auto& c : cases) {
        Json::Value body = credentials(c.user, c.password);
        body["user_name"] = "Ada";
        auto r = service.api("user/register", body, device.token);
        // A refused registration still answers 200 and names its reason in "error". For the
        // accepted one the field reads as an empty string, which is also what jsoncpp gives for a
        // missing member.
        ASSERT_EQ(r.status, 200) << c.user;
        EXPECT_EQ(r.json()["error"].asString(), c.error) << c.user << " / " << c.password.substr(0, 20);
    }
    // Here the refusal is the status itself: the credentials are acceptable, but the call carries
    // an empty token.
    EXPECT_EQ(service.api("user/register", credentials("carl@example.org", "a password"), "").status, 401);

    // Registering does not sign in; the first password still works, the refused one does not.
    EXPECT_EQ(service.api("auth/user", credentials("ada@example.org", "first password"), device.token).status,
              200);
    EXPECT_EQ(service.api("auth/user", credentials("ada@example.org", "other password"), device.token).status,
              401);

    service.stop();
    const std::string stored = service.storedRecords();
    EXPECT_EQ(stored.find("first password"), std::string::npos);
    // Argon2 counts m in KiB, so 19456 / 1024 = 19 MiB; t is the number of passes and p the lanes.
    // Changing the service's cost settings means changing this prefix too.
    EXPECT_NE(stored.find("$argon2id$v=19$m=19456,t=2,p=1$"), std::string::npos)
        << "at least 19 MiB and two passes";
}

// A stolen device must not outlast the owner's new password.
TEST(ServiceAccounts, APasswordChangeSignsEveryOtherDeviceOfTheAccountOut) {
    ServiceProcess service;
    // The laptop makes the change, the stolen device shares its account, and the stranger on
    // another account shows that the sign-out reaches no further.
    Device laptop = service.newDevice(), stolen = service.newDevice(), stranger = service.newDevice();
    service.signIn(laptop, "ada@example.org", "first password");
    service.signIn(stolen, "ada@example.org", "first password");
    service.signIn(stranger, "bob@example.org", "bob's password");
    Json::Value change;
    change["password"] = "second password";
    ASSERT_EQ(service.api("user/update", change, laptop.token).status, 200);
    // The device that changed the password keeps its own user token.
    EXPECT_EQ(service.api("user/device/list", Json::objectValue, laptop.token).status, 200);
    EXPECT_EQ(service.api("user/device/list", Json::objectValue, stolen.token).status, 401);
    EXPECT_EQ(service.api("user/device/list", Json::objectValue, stranger.token).status, 200);
    // The password sent is the new, correct one, so the 401 comes from the token and not from the
    // credentials.
    EXPECT_EQ(
        service.api("auth/user", credentials("ada@example.org", "second password"), stolen.token).status, 401)
        << "its user token is gone; it signs in again with a device token";
}

TEST(ServiceAccounts, UserUpdateNeedsASignedInUser) {
    ServiceProcess service;
    Device device = service.newDevice();
    // Saved before signIn(), which replaces device.token with a user token; the test needs both
    // kinds.
    const std::string deviceToken = device.token;
    service.signIn(device, "ada@example.org", "first password");

    Json::Value change;
    change["password"] = "second password";
    change["user_name"] = "Ada L.";
    // A complete and valid change, refused only because a device token does not stand for a user.
    EXPECT_EQ(service.api("user/update", change, deviceToken).status, 401);
    Json::Value tooShort;
    tooShort["password"] = "short";
    // Unlike user/register, which reports a short password in "error" with status 200, an update
    // answers 400.
    EXPECT_EQ(service.api("user/update", tooShort, device.token).status, 400);
    // An update that names no field is accepted and leaves the first password in place for the
    // next step.
    EXPECT_EQ(service.api("user/update", Json::objectValue, device.token).status, 200);
    ASSERT_EQ(service.api("user/update", change, device.token).status, 200);

    // Signing in takes the device token, so the old and the new password are both tried with
    // deviceToken; only the new one may work.
    struct Case {
        const char* password;
        long status;
    } cases[] = {{"first password", 401}, {"second password", 200}};
    for (const auto& c : cases)
        EXPECT_EQ(service.api("auth/user", credentials("ada@example.org", c.password), deviceToken).status,
                  c.status)
            << c.password;
}

TEST(ServiceAccounts, DeviceListHoldsTheDevicesSignedInToTheAccount) {
    ServiceProcess service;
    Device laptop = service.newDevice("laptop"), desktop = service.newDevice("desktop"),
           other = service.newDevice("other");
    // Kept for the check below that a device token cannot read the list, even when its device is
    // signed in to the account.
    const std::string desktopDeviceToken = desktop.token;
    service.signIn(laptop, "ada@example.org");
    service.signIn(desktop, "ada@example.org");
    service.signIn(other, "bob@example.org");

    auto list = service.api("user/device/list", Json::Value(), laptop.token);
    ASSERT_EQ(list.status, 200);
    std::vector<std::string> both{laptop.id, desktop.id};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(listedIds(list), both);
    const Json::Value devices = list.json()["device"];
    for (const auto& d : devices) {
        // The service's order is not fixed here, so each entry's expected name is chosen by its
        // id.
        EXPECT_EQ(d["profile_name"].asString(), d["device_id"] == laptop.id ? "laptop" : "desktop");
        EXPECT_EQ(d["os_type"].asString(), "linux");
    }
    EXPECT_EQ(listedIds(service.api("user/device/list", Json::Value(), other.token)),
              std::vector<std::string>{other.id});
    EXPECT_EQ(service.api("user/device/list", Json::Value(), desktopDeviceToken).status, 401);

    // Signing out at the service takes the device off the list; signing in to another account moves it.
    ASSERT_EQ(service.api("auth/logout", Json::Value(), desktop.token).status, 200);
    service.signIn(other, "ada@example.org");
    std::vector<std::string> after{laptop.id, other.id};
    std::sort(after.begin(), after.end());
    // Seen from the laptop, the account went from laptop and desktop to laptop and other: one left
    // by logout, one came over from the second account.
    EXPECT_EQ(listedIds(service.api("user/device/list", Json::Value(), laptop.token)), after);
}

// What one client may make the service store: registrations (each a slow hash and an account)
// come a few at a time from one address, and a device's description stays small.
TEST(ServiceAccounts, RegistrationsPerAddressAndDescriptionsAreBounded) {
    ServiceProcess service;
    Device device = service.newDevice();
    std::vector<long> statuses;
    // Six different, valid accounts, so nothing but the count can refuse one: five pass and the
    // sixth gets 429.
    for (int i = 0; i < 6; ++i)
        statuses.push_back(
            service
                .apiFrom("127.0.7.1", "user/register",
                         credentials("user" + std::to_string(i) + "@example.org", "a password"), device.token)
                .status);
    EXPECT_EQ(statuses, (std::vector<long>{200, 200, 200, 200, 200, 429}));
    // The same device token works from a second address, which shows that the limit counts by
    // address and not by device.
    EXPECT_EQ(service
                  .apiFrom("127.0.8.1", "user/register", credentials("other@example.org", "a password"),
                           device.token)
                  .status,
              200);

    Json::Value description;
    description["profile_name"] = std::string(10000, 'n');
    // A 10000-character name is too large both when creating a device and when updating one; the
    // short name below passes with the same token, so size alone made the difference.
    EXPECT_EQ(service.api("device/create", description).status, 413);
    EXPECT_EQ(service.api("device/update", description, device.token).status, 413);
    description["profile_name"] = "Laptop";
    EXPECT_EQ(service.api("device/update", description, device.token).status, 200);
}
