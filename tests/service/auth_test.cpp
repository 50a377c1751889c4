// Device registration, tokens, users and the API key.
#include "support/service_process.h"

#include <gtest/gtest.h>

using namespace servicetest;

TEST(ServiceAuth, RefusesRequestsWithoutAnAcceptedApiKey) {
    ServiceProcess service;
    struct Case {
        std::vector<std::string> headers;
        long status;
    } cases[] = {
        {{}, 403},
        {{"Moravel-Key: ffffffffffffffffffffffffffffffff"}, 403},
        {{"Moravel-Key: "}, 403},
        {{std::string("Moravel-Key: ") + kApiKey}, 200},
        // A client that waits to be told before it sends its body.
        {{std::string("Moravel-Key: ") + kApiKey, "Expect: 100-continue"}, 200},
    };
    for (const auto& c : cases) {
        // Goes through request() with the case's own headers, so the API key is present only where
        // the case lists it.
        auto r = service.request("POST", service.url("/api/v1/device/create"), "{}", c.headers);
        EXPECT_EQ(r.status, c.status) << (c.headers.empty() ? "no key" : c.headers[0]);
    }
}

TEST(ServiceAuth, DeviceTokensFollowTheCredentialRules) {
    // Fixes the version bound and the message that the update answers below are compared with.
    ServiceProcess service({"--required-version", "2.1", "--update-message", "please update"});
    Device device = service.newDevice();
    ASSERT_EQ(device.id.size(), 32u);

    // Wrong or malformed Basic credentials are refused with 401.
    Device wrong = device;
    // Changes one character and keeps the length; the choice between 'a' and 'b' makes sure that
    // it really differs.
    wrong.password[0] = wrong.password[0] == 'a' ? 'b' : 'a';
    // A real password under an id of the usual 32 characters, so the refusal is about the id and
    // not its form.
    Device unknown{"00000000000000000000000000000000", device.password, {}};
    // The last header carries a valid token, but auth/device takes Basic credentials only.
    for (const auto& header : {basicAuth(wrong), basicAuth(unknown), std::string("Authorization: Basic !!!"),
                               std::string("Authorization: Bearer ") + device.token}) {
        auto r = service.request("POST", service.url("/api/v1/auth/device"), "",
                                 {std::string("Moravel-Key: ") + kApiKey, header});
        EXPECT_EQ(r.status, 401) << header;
    }

    // The token is a 256-bit random value; neither it nor the device password is stored in the clear.
    EXPECT_EQ(device.token.size(), 64u);
    service.stop();
    const std::string stored = service.storedRecords();
    EXPECT_EQ(stored.find(device.token), std::string::npos);
    EXPECT_EQ(stored.find(device.password), std::string::npos);
    // The calls below still use the token issued before the stop, so tokens must survive a
    // restart.
    service.start();

    // The first part that differs decides: 2.0.9 and 1.99.0 are below 2.1 and need the update,
    // while 2.1 itself and 2.10 do not.
    struct VersionCase {
        const char* appVersion;
        bool needUpdate;
    } versions[] = {{"2.0.9", true}, {"2.1", false}, {"2.10", false}, {"1.99.0", true}};
    for (const auto& v : versions) {
        Json::Value body;
        body["app_version"] = v.appVersion;
        auto r = service.api("device/update", body, device.token);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.json()["need_update"].asBool(), v.needUpdate) << v.appVersion;
        EXPECT_EQ(r.json()["required_version"].asString(), "2.1");
        EXPECT_EQ(r.json()["update_message"].asString(), "please update");
    }

    EXPECT_EQ(service.api("device/update", Json::objectValue, forged(device.token)).status, 401);
    // Comes last because it ends the token: the same update that succeeded above is refused
    // afterwards.
    EXPECT_EQ(service.api("auth/logout", Json::Value(), device.token).status, 200);
    EXPECT_EQ(service.api("device/update", Json::objectValue, device.token).status, 401);
}

TEST(ServiceAuth, UserTokensNeedTheDeviceTokenAndTheUsersPassword) {
    ServiceProcess service;
    service.addUser("ada@example.org", "correct horse");
    Device device = service.newDevice();

    // Each refused case changes exactly one thing in the accepted first one: the password, the
    // user, the token, or the password left out.
    struct Case {
        std::string user, password, token;
        long status;
    } cases[] = {
        {"ada@example.org", "correct horse", device.token, 200},
        {"ada@example.org", "wrong horse", device.token, 401},
        {"bob@example.org", "correct horse", device.token, 401},
        {"ada@example.org", "correct horse", "", 401},
        {"ada@example.org", "", device.token, 401},
    };
    for (const auto& c : cases) {
        Json::Value body;
        body["user_id"] = c.user;
        // An empty password is omitted, so the last case sends no such field.
        if (!c.password.empty())
            body["password"] = c.password;
        auto r = service.api("auth/user", body, c.token);
        EXPECT_EQ(r.status, c.status) << c.user << " / " << c.password;
        if (c.status == 200) {
            std::string userToken = r.json()["access_token"].asString();
            EXPECT_EQ(userToken.size(), 64u);
            // Signing in issues a new token instead of upgrading the device's own, and
            // device/update accepts the new one as well.
            EXPECT_NE(userToken, device.token);
            EXPECT_EQ(service.api("device/update", Json::objectValue, userToken).status, 200);
        }
    }
}

TEST(ServiceAuth, BodiesThatAreNotAJsonObjectAreBadRequests) {
    ServiceProcess service;
    const std::vector<std::string> headers{"Content-Type: application/json",
                                           std::string("Moravel-Key: ") + kApiKey};
    // Balanced brackets are well-formed JSON, but nested 5000 deep they could exhaust the stack of
    // a recursive parser; the service has to answer 400 and keep running.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    for (const std::string& body : {std::string("not json"), std::string("[1]"), deep}) {
        auto r = service.request("POST", service.url("/api/v1/device/create"), body, headers);
        EXPECT_EQ(r.status, 400) << body.substr(0, 20);
    }
}
