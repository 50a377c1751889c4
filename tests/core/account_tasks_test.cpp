// Account, nearby, device-list and version-check tasks against the in-memory service.
#include "account/ChangeUserTask.h"
#include "account/LoginUserTask.h"
#include "account/RegisterUserTask.h"
#include "nearby/CloseNearbyTask.h"
#include "nearby/GetDeviceListTask.h"
#include "nearby/PublishNearbyTask.h"
#include "nearby/SearchNearbyTask.h"
#include "support/short_waits.h"
#include "support/task_fixture.h"
#include "version/UpdateDeviceTask.h"

using namespace Moravel;
using namespace task_testing;
using testing_support::answer;
using testing_support::FakeAuthService;
using testing_support::ScriptedReply;

namespace {

class AccountTasks : public TaskTest {
protected:
    // Answers `path` with `body` and leaves everything else to the service's rules.
    void answerWith(const std::string& path, int status, const std::string& body) {
        service.server.on("/api/v1/" + path, answer(status, body));
    }

    // Retries after failures follow each other within a fraction of a second.
    const testing_support::ShortWaits shortWaits;
};

// Sends the same registration against a series of canned replies. The HTTP status is 200 in each
// of them, so the outcome has to come from the error text in the body.
TEST_F(AccountTasks, RegistrationRefusalsAndTheRequestItSends) {
    struct Case {
        std::string reply;
        Reports tail;
    };
    // A known text yields its own report followed by the closing {1, 259}; a text the task does
    // not know ends like a reply without an error, with {1, 257}.
    const std::vector<Case> cases = {
        {R"({"error":"exist_user_id"})", {{2, 522}, {1, 259}}},
        {R"({"error":"exist_email"})", {{2, 523}, {1, 259}}},
        {R"({"error":"invalid_user_id"})", {{2, 524}, {1, 259}}},
        {R"({"error":"invalid_password"})", {{2, 525}, {1, 259}}},
        {R"({"error":"something new"})", {{1, 257}}},
        {R"({})", {{1, 257}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        answerWith("user/register", 200, c.reply);
        RegisterUserTask task("bob", "pw", L"");
        // Comparing the end of the reports leaves room for credential reports, which the first run
        // may add and later runs may not.
        EXPECT_EQ(tail(run(task), c.tail.size()), c.tail);
    }
    EXPECT_EQ(bodiesOf("user/register").front(), parse(R"({"user_id":"bob","password":"pw"})"))
        << "an empty name is left out";
    EXPECT_EQ(record.userId.get(), "") << "registering does not sign in";

    RegisterUserTask named("bob", "pw", L"Bøb");
    run(named);
    EXPECT_EQ(bodiesOf("user/register").back()["user_name"].asString(), "Bøb");
    EXPECT_STREQ(named.stateName(525), "ERROR_INVALID_USER_PASSWORD");
    EXPECT_STREQ(named.stateName(526), "UNKNOWN");
}

// Runs LoginUserTask on one shared record and compares the exact list of requests of each run,
// because a skipped or repeated credential step would not show in the closing report.
TEST_F(AccountTasks, SignInAndOutRunTheCredentialSequenceAgain) {
    struct Case {
        const char* name;
        std::string password; // "" signs out
        std::vector<std::string> requests;
        Reports tail;
        std::string tokenOwner; // whose token the record holds afterwards; "" none
    };
    // The order of the cases matters, as each starts with the token its predecessor left. The user
    // token of the first is why the second begins with auth/logout; the second leaves none, and
    // the third begins with auth/device.
    const std::vector<Case> cases = {
        {"sign in",
         "user-secret",
         {"auth/logout", "auth/device", "auth/user", "device/update"},
         {{1, 257}},
         "user"},
        {"wrong password", "wrong", {"auth/logout", "auth/device", "auth/user"}, {{2, 517}, {1, 259}}, ""},
        {"sign out", "", {"auth/device", "device/update"}, {{1, 257}}, "device"},
    };
    // A first run leaves a device token, so the first case starts with one.
    LoginUserTask first;
    run(first);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record.userId = c.password.empty() ? "" : FakeAuthService::userId;
        record.userPassword = c.password;
        // The service keeps its history over all runs, so the count taken before the run marks
        // where this run's requests begin.
        const size_t before = service.paths().size();
        LoginUserTask task;
        EXPECT_EQ(tail(run(task), c.tail.size()), c.tail);
        const auto paths = service.paths();
        EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<long>(before), paths.end()),
                  c.requests);
        const std::string token = record.accessToken.get();
        // Cuts the owner out of the token: in "token-user-3" the prefix takes 6 characters and the
        // last dash is at 10, which leaves 4 characters, "user". An empty token is handled apart
        // because substr(6) would throw on it.
        EXPECT_EQ(token.empty() ? "" : token.substr(6, token.rfind('-') - 6), c.tokenOwner) << token;
    }
}

TEST_F(AccountTasks, SignInFailsWhenItsSignOutOrACredentialStepFails) {
    using testing_support::hangUp;
    struct Case {
        const char* name;
        std::string failing; // endpoint answered with `reply`
        ScriptedReply reply;
        Reports tail;
        bool oldTokenStays; // else the record holds no token afterwards
    };
    // The failing step decides about the old token: if auth/logout fails, the old session stays in
    // the record; once the sign-out went through, a failure further on leaves the record empty.
    const std::vector<Case> cases = {
        {"sign-out 5xx", "auth/logout", answer(503), {{2, 514}, {1, 259}}, true},
        {"sign-out unreachable", "auth/logout", hangUp(), {{2, 514}, {1, 259}}, true},
        {"device token unreachable", "auth/device", hangUp(), {{2, 514}, {1, 259}}, false},
        {"device token missing", "auth/device", answer(200, "{}"), {{1, 259}}, false},
        {"user token 5xx", "auth/user", answer(503), {{2, 514}, {1, 259}}, false},
        {"user token missing", "auth/user", answer(200, R"({"other":1})"), {{1, 259}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Signed in already, as a sign-in to another account would start.
        service.server.clearRules();
        record.userId = FakeAuthService::userId;
        record.userPassword = "user-secret";
        LoginUserTask first;
        ASSERT_EQ(run(first).back(), (std::pair{1, 257}));
        const std::string before = record.accessToken.get();

        // Added after the first sign-in, which has to run under the service's normal rules so that
        // the failing run has a user token to keep or lose.
        service.server.on("/api/v1/" + c.failing, c.reply);
        LoginUserTask task;
        EXPECT_EQ(tail(run(task), c.tail.size()), c.tail);
        EXPECT_EQ(record.accessToken.get(), c.oldTokenStays ? before : "")
            << "never a device token, nor the old session, as the new session";
    }

    // A token the service no longer knows has nothing left to sign out: the sign-in goes on.
    service.server.clearRules();
    service.revokeTokens();
    LoginUserTask afterRevoke;
    EXPECT_EQ(run(afterRevoke).back(), (std::pair{1, 257}));
    const std::string token = record.accessToken.get();
    EXPECT_EQ(token.substr(0, 11), "token-user-");
}

TEST_F(AccountTasks, ChangeUserSendsOnlyWhatIsGiven) {
    struct Case {
        std::string password;
        std::wstring name;
        std::string body;
    };
    // With both arguments empty the request has no body at all, not an empty JSON object, and the
    // run still ends with {1, 257}.
    for (const Case& c :
         std::vector<Case>{{"", L"", ""}, {"new", L"Ann", R"({"password":"new","user_name":"Ann"})"}}) {
        ChangeUserTask task(c.password, c.name);
        EXPECT_EQ(run(task).back(), (std::pair{1, 257}));
        const auto requests = service.server.requests();
        // The newest request is the task's own, as credential requests come before it. Parsing and
        // compacting takes whitespace out of the comparison; an empty body is kept out of the
        // parser.
        EXPECT_EQ(requests.back().body.empty() ? "" : compact(parse(requests.back().body)), c.body);
    }
    answerWith("user/update", 403, "");
    ChangeUserTask refused("x", L"");
    // The whole list is compared, not its end: the token from the runs above is still held, so no
    // credential report comes in front, and no report of kind 2 may appear.
    EXPECT_EQ(run(refused), (Reports{{1, 259}})) << "a refusal without a report of its own";
}

TEST_F(AccountTasks, NearbySearchAndDeviceListReadTheirDevices) {
    const std::string devices = R"({"device":[
        {"profile_name":"Ünal","device_name":"pc","device_id":"d1","os_type":"linux","has_pushid":true},
        {"device_id":"d2"}]})";
    answerWith("device/nearby/search", 200, devices);
    answerWith("user/device/list", 200, devices);
    SearchNearbyTask plain;
    SearchNearbyTask preferring({"a", "b"});
    EXPECT_EQ(run(plain).back(), (std::pair{1, 257}));
    run(preferring);
    const auto searches = bodiesOf("device/nearby/search");
    // Indexing a missing member also gives null in JsonCpp, so isMember is what proves that an
    // explicit null was sent.
    EXPECT_TRUE(searches[0].isMember("prefer_ids") && searches[0]["prefer_ids"].isNull());
    EXPECT_EQ(searches[1]["prefer_ids"], parse(R"(["a","b"])"));
    EXPECT_TRUE(searches[0].isMember("network_type") && searches[0].isMember("listen_port"))
        << "the search carries this device's network";

    const auto found = boost::any_cast<std::vector<SearchNearbyTask::DeviceInfo>>(plain.getResult(256));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].profileName, L"Ünal");
    EXPECT_TRUE(found[0].hasPushId);
    EXPECT_EQ(found[1].deviceId, "d2");
    EXPECT_EQ(found[1].profileName, L"");
    EXPECT_FALSE(found[1].hasPushId);

    GetDeviceListTask list;
    run(list);
    // Unlike getResult, this gives an untyped pointer: the cast is not checked and has to name the
    // exact type stored.
    const auto* mine = static_cast<const std::vector<GetDeviceListTask::DeviceInfo>*>(list.getResultPtr(256));
    ASSERT_EQ(mine->size(), 2u);
    EXPECT_EQ((*mine)[0].osType, "linux");
    EXPECT_EQ(list.getResultPtr(257), nullptr);

    answerWith("user/device/list", 200, R"({"other":1})");
    GetDeviceListTask without;
    EXPECT_EQ(run(without).back(), (std::pair{1, 257}));
    EXPECT_TRUE(boost::any_cast<std::vector<GetDeviceListTask::DeviceInfo>>(without.getResult(256)).empty());
}

TEST_F(AccountTasks, PublishAndCloseAnnounceThisDevice) {
    PublishNearbyTask publish;
    CloseNearbyTask close;
    EXPECT_EQ(run(publish).back(), (std::pair{1, 257}));
    EXPECT_EQ(run(close).back(), (std::pair{1, 257}));
    const Json::Value announced = bodiesOf("device/nearby/publish").at(0);
    for (const char* member : {"os_type", "network_type", "listen_port"})
        EXPECT_TRUE(announced.isMember(member)) << member;
    EXPECT_TRUE(bodiesOf("device/nearby/close").at(0).isNull()) << "an empty request";
}

TEST_F(AccountTasks, VersionCheckReadsTheDeviceUpdateAnswer) {
    struct Case {
        std::string reply;
        Reports tail;
        std::string version, message;
    };
    // need_update decides the outcome, not required_version: version 1.5 alone still ends with {1,
    // 257}. Code 522 is also what RegisterUserTask reports for exist_user_id, so a code has a
    // meaning only together with its task.
    const std::vector<Case> cases = {
        {R"({"need_update":true,"required_version":"2.0","update_message":"Please update"})",
         {{2, 522}, {1, 259}},
         "2.0",
         "Please update"},
        {R"({"required_version":"1.5"})", {{1, 257}}, "1.5", ""},
        {R"({})", {{1, 257}}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        answerWith("device/update", 200, c.reply);
        // Without a token the credential sequence sends a device/update itself, and the task has
        // to read that answer; with one it has to send its own. Either way one request is counted.
        for (bool tokenHeld : {false, true}) {
            if (!tokenHeld)
                record.accessToken.clear();
            const size_t before = bodiesOf("device/update").size();
            UpdateDeviceTask task;
            EXPECT_EQ(tail(run(task), c.tail.size()), c.tail);
            EXPECT_EQ(bodiesOf("device/update").size() - before, 1u) << "one update per run";
            EXPECT_EQ(boost::any_cast<std::string>(task.getResult(256)), c.version);
            EXPECT_EQ(*static_cast<const std::string*>(task.getResultPtr(257)), c.message);
        }
    }
    UpdateDeviceTask names;
    EXPECT_STREQ(names.stateName(522), "ERROR_NEED_UPDATE");
}

TEST_F(AccountTasks, VersionCheckAsksAgainWhenTheSequencesUpdateFailed) {
    // The first device/update, sent by the credential sequence, gets 404 and later ones the real
    // answer. The task must not take the failed one for its result: it asks a second time and ends
    // with the need_update report.
    service.server.inTurn("/api/v1/device/update", {answer(404)}, answer(200, R"({"need_update":true})"));
    UpdateDeviceTask task;
    EXPECT_EQ(tail(run(task), 2), (Reports{{2, 522}, {1, 259}})) << "not a success without an answer";
    EXPECT_EQ(bodiesOf("device/update").size(), 2u);
}

} // namespace
