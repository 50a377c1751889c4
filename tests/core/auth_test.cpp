// Device registration and authentication against an in-memory service over HTTPS.
#include "auth/AuthBaseTask.h"
#include "net/Tls.h"
#include "support/fake_auth_service.h"
#include "support/test_certificates.h"
#include "task/Hooks.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace Moravel;
using testing_support::FakeAuthService;

namespace {

struct Options : BaseOptionValue {
    std::string url;
    std::string serverUrl() override { return url; }
    std::wstring profileName() override { return L"Büro"; }
};

struct Report {
    int kind, code;
    std::string data;
    bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "(" << r.kind << "," << r.code << "," << r.data << ")";
}

// The task's own work is one call to "key/search".
class OwnRequestTask : public AuthBaseTask {
public:
    // The record belongs to the caller and must outlive the task, which is given a pointer to it.
    // options_ and this are handed out by address too, so the object has to stay where it was
    // built.
    OwnRequestTask(FakeAuthService& service, AuthTokenValue& record) {
        options_.url = service.apiBase();
        setAuthToken(&record);
        setOptions(&options_);
        callback = [this](int kind, int code, const void* data) {
            std::lock_guard lock(mutex_);
            // data is untyped, and for these two codes it points to a std::string; casting it for
            // another code would read something else. The text is copied, so a report does not
            // depend on the pointer after the call.
            const bool textData = code == 2561 || code == 2562;
            reports_.push_back({kind, code, textData ? *static_cast<const std::string*>(data) : ""});
        };
    }
    int request() override {
        Json::Value reply;
        return post(makeUrl("key/search", "123456"), Json::Value(Json::objectValue), reply);
    }
    std::vector<Report> runToEnd() {
        start();
        wait();
        return reports();
    }
    std::vector<Report> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    Options options_;
    std::mutex mutex_;
    std::vector<Report> reports_;
};

class Credentials : public ::testing::Test {
protected:
    void SetUp() override {
        setCaFile(testing_support::testCertificates().caFile);
        setApiKey(FakeAuthService::apiKey);
    }
    // The key is global state; resetting it keeps one test's key, such as the wrong one set below,
    // out of the next test.
    void TearDown() override { setApiKey(""); }
};

// With nothing stored the task creates the device, gets a token with it and sends the update
// before its own request. Reports of kind 10 hand out the new device id and the token on the way.
TEST_F(Credentials, FreshRecordRegistersAuthenticatesUpdatesThenRuns) {
    FakeAuthService service;
    AuthTokenValue record;
    OwnRequestTask task(service, record);
    EXPECT_EQ(task.runToEnd(),
              (std::vector<Report>{{10, 2561, "dev-1"}, {10, 2562, "token-device-1"}, {1, 257, ""}}));
    EXPECT_EQ(service.paths(), (std::vector<std::string>{"device/create", "auth/device", "device/update",
                                                         "key/search/123456"}));
    EXPECT_EQ(record.deviceId.get(), "dev-1");
    EXPECT_EQ(record.devicePassword.get(), "device-secret");
    EXPECT_EQ(record.accessToken.get(), "token-device-1");

    // The registration describes the device; empty values are left out.
    Json::Value created;
    Json::Reader().parse(service.server.requests()[0].body, created);
    EXPECT_EQ(created["profile_name"].asString(), "Büro");
    EXPECT_FALSE(created.isMember("push_id"));
    EXPECT_EQ(created["device_uid"].asString().size(), 32u);
    EXPECT_FALSE(created.isMember("model_number"));

    // The next task finds the token and only makes its own request.
    OwnRequestTask next(service, record);
    EXPECT_EQ(next.runToEnd(), (std::vector<Report>{{1, 257, ""}}));
    EXPECT_EQ(service.paths().size(), 5u);
}

TEST_F(Credentials, StoredDeviceAndUserWithoutTokenSignInBoth) {
    FakeAuthService service;
    AuthTokenValue seed;
    OwnRequestTask registering(service, seed);
    registering.runToEnd();

    AuthTokenValue record;
    record.deviceId = seed.deviceId.get();
    record.devicePassword = seed.devicePassword.get();
    record.userId = FakeAuthService::userId;
    record.userPassword = "user-secret";
    OwnRequestTask task(service, record);
    // The service numbers tokens in one sequence for devices and users. The seeding run took 1, so
    // the device gets 2 and the user 3.
    EXPECT_EQ(task.runToEnd(),
              (std::vector<Report>{{10, 2562, "token-device-2"}, {10, 2562, "token-user-3"}, {1, 257, ""}}));
    const auto paths = service.paths();
    // Skips the four requests of the seeding run: device/create, auth/device, device/update and
    // key/search. In the full list auth/user is therefore number 5 and the own request number 7,
    // counted from 0.
    EXPECT_EQ(std::vector<std::string>(paths.begin() + 4, paths.end()),
              (std::vector<std::string>{"auth/device", "auth/user", "device/update", "key/search/123456"}));
    const auto requests = service.server.requests();
    EXPECT_EQ(requests[5].header("Authorization"), "Bearer token-device-2")
        << "auth/user carries the device token";
    EXPECT_EQ(requests[7].header("Authorization"), "Bearer token-user-3");
}

TEST_F(Credentials, RejectedTokenIsRenewedOnceAndTheRequestRepeated) {
    FakeAuthService service;
    AuthTokenValue record;
    OwnRequestTask first(service, record);
    first.runToEnd();

    // One refusal: the task fetches token 2 and repeats its request, and the caller sees no error.
    service.rejectOwnRequests = 1;
    OwnRequestTask renewed(service, record);
    EXPECT_EQ(renewed.runToEnd(), (std::vector<Report>{{10, 2562, "token-device-2"}, {1, 257, ""}}));

    // Two refusals: the repeated request is turned down as well, and the task gives up instead of
    // renewing again. That bound keeps a service that refuses forever from holding the task in a
    // loop.
    service.rejectOwnRequests = 2;
    OwnRequestTask rejected(service, record);
    EXPECT_EQ(rejected.runToEnd(),
              (std::vector<Report>{{10, 2562, "token-device-3"}, {2, 517, ""}, {1, 259, ""}}));
}

TEST_F(Credentials, UnknownDeviceIsRegisteredAnew) {
    FakeAuthService service;
    AuthTokenValue record;
    OwnRequestTask first(service, record);
    first.runToEnd();
    service.forgetDevices();
    service.revokeTokens();
    // Without the stored token the task has to start at auth/device, where the service no longer
    // knows dev-1. It then registers again under a new id, and no error is reported.
    record.accessToken.clear();
    OwnRequestTask task(service, record);
    EXPECT_EQ(task.runToEnd(),
              (std::vector<Report>{{10, 2561, "dev-2"}, {10, 2562, "token-device-2"}, {1, 257, ""}}));
    EXPECT_EQ(record.deviceId.get(), "dev-2");
}

TEST_F(Credentials, WrongUserPasswordClearsTheTokenAndReportsAuthentication) {
    FakeAuthService service("the-right-one");
    AuthTokenValue record;
    record.userId = FakeAuthService::userId;
    record.userPassword = "wrong";
    OwnRequestTask task(service, record);
    EXPECT_EQ(
        task.runToEnd(),
        (std::vector<Report>{{10, 2561, "dev-1"}, {10, 2562, "token-device-1"}, {2, 517, ""}, {1, 259, ""}}));
    // The device sign-in had already succeeded. Its token must not stay in the record, or the next
    // task would find a token and run as the device instead of the user.
    EXPECT_TRUE(record.accessToken.empty());
    EXPECT_EQ(service.paths().back(), "auth/user") << "the own request is not made without a token";
}

TEST_F(Credentials, IncompleteRegistrationReplyEndsWithoutErrorReport) {
    FakeAuthService service;
    // The reply lacks the device password. The id must not be stored alone, since a device sign-in
    // needs both.
    service.omitDevicePassword = true;
    AuthTokenValue record;
    OwnRequestTask task(service, record);
    EXPECT_EQ(task.runToEnd(), (std::vector<Report>{{1, 259, ""}}));
    EXPECT_TRUE(record.deviceId.empty());
}

TEST_F(Credentials, WrongApiKeyIsRefusedByTheService) {
    FakeAuthService service;
    setApiKey("ffffffffffffffffffffffffffffffff");
    AuthTokenValue record;
    OwnRequestTask task(service, record);
    EXPECT_EQ(task.runToEnd(), (std::vector<Report>{{1, 259, ""}}));
    EXPECT_EQ(service.paths(), std::vector<std::string>{"device/create"});
}

TEST_F(Credentials, TwoTasksOnAnEmptyRecordRegisterOnce) {
    FakeAuthService service;
    // Holds the first registration open long enough for the second task to arrive while it runs.
    // The counts below have to hold for any timing; the delay just makes the overlap likely.
    service.createDelay = std::chrono::milliseconds(200);
    AuthTokenValue record;
    OwnRequestTask a(service, record), b(service, record);
    a.start();
    b.start();
    a.wait();
    b.wait();
    const auto paths = service.paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "device/create"), 1);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "auth/device"), 1);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "key/search/123456"), 2);
}

TEST_F(Credentials, CancelDuringRegistrationEndsAsCancelled) {
    FakeAuthService service;
    // An answer that never comes in the test's time; stopping the server cuts it short.
    service.server.on("/api/v1/device/create", testing_support::answer(200, "{}", std::chrono::minutes(5)));
    AuthTokenValue record;
    OwnRequestTask task(service, record);
    task.start();
    // Cancels once the request has reached the server, so the test covers a call in flight and not
    // one that had yet to start.
    while (service.server.requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    task.cancel();
    task.wait();
    EXPECT_EQ(task.reports(), (std::vector<Report>{{1, 258, ""}}));
}

TEST_F(Credentials, NoSecretEverReachesALogLine) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    // The handlers may run on task threads, hence the mutex. They refer to locals of this test and
    // have to be removed before it returns.
    setLogHandlers(
        [&](int, const char* text) {
            std::lock_guard lock(linesMutex);
            lines.push_back(text);
        },
        [&](int, const wchar_t*) {});

    // The secrets share the word SENTINEL, so one search finds any of them; the mistyped password
    // below contains it too.
    const std::string devicePassword = "SENTINEL-DEVICE-PW-7f3a";
    const std::string userPassword = "SENTINEL-USER-PW-19be";
    const std::string tokenPrefix = "SENTINEL-TOKEN-c0de-";
    FakeAuthService service(userPassword);
    service.nextDevicePassword = devicePassword;
    service.nextTokenPrefix = tokenPrefix;

    AuthTokenValue record;
    record.userId = FakeAuthService::userId;
    record.userPassword = userPassword;
    OwnRequestTask registering(service, record);
    registering.runToEnd();
    service.rejectOwnRequests = 1; // a renewal
    OwnRequestTask renewing(service, record);
    renewing.runToEnd();
    AuthTokenValue wrong;
    wrong.deviceId = record.deviceId.get();
    wrong.devicePassword = record.devicePassword.get();
    wrong.userId = FakeAuthService::userId;
    wrong.userPassword = userPassword + "-typo";
    OwnRequestTask rejected(service, wrong);
    rejected.runToEnd();
    setLogHandlers(nullptr, nullptr);

    // Guards against passing with no log at all. It stands after the handlers are removed, because
    // a failing ASSERT returns from the test at once.
    ASSERT_GT(lines.size(), 10u);
    bool sawDeviceCreateReply = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("SENTINEL"), std::string::npos) << line;
        sawDeviceCreateReply |= line.find("device_id") != std::string::npos && line.find("[RES]") == 0;
    }
    EXPECT_TRUE(sawDeviceCreateReply) << "replies are still logged, with their secrets masked";
}

} // namespace
