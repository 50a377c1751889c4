// The REST client against a real HTTPS server on loopback.
#include "net/AuthTokenValue.h"
#include "net/Json.h"
#include "net/ServerInfo.h"
#include "net/Tls.h"
#include "support/scripted_server.h"
#include "support/short_waits.h"
#include "support/test_certificates.h"
#include "task/BaseTask.h"
#include "task/Hooks.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace Moravel;
using namespace std::chrono_literals;
using testing_support::RecordedRequest;
using testing_support::ScriptedReply;
using testing_support::ScriptedServer;

namespace {

// setCaFile changes a setting that outlives a single ServerInfo, and one test below points it at a
// path that does not exist. Installing the test CA before each test keeps that change from
// reaching the next one.
class RestClient : public ::testing::Test {
protected:
    void SetUp() override { setCaFile(testing_support::testCertificates().caFile); }
};

// A task whose own work is one post to `endpoint`, with options pointing at the test server.
class PostingTask : public BaseTask {
public:
    struct Options : BaseOptionValue {
        std::string url;
        std::string serverUrl() override { return url; }
    };

    explicit PostingTask(const std::string& base) {
        options_.url = base + "api/v1/";
        setOptions(&options_);
    }

    int request() override { return status = post(makeUrl("key/create"), body, reply); }
    // Calls post directly on the calling thread, without start() and its reports, so a test sees
    // the final status after any retries. Unlike request(), it leaves the status field alone.
    int callPost() { return post(makeUrl("key/create"), body, reply); }
    void callPause(int seconds) { pause(seconds); }
    std::string url(const char* endpoint, const std::string& argument) { return makeUrl(endpoint, argument); }
    ServerInfo& context() { return serverInfo(); }

    Json::Value body{Json::objectValue};
    Json::Value reply;
    int status = 0;

private:
    Options options_;
};

TEST_F(RestClient, SendsExactlyTheClientHeadersForEachCredentialState) {
    ScriptedServer server([](const RecordedRequest&) { return testing_support::answer(200, "{}"); });
    // withRecord separates a null auth pointer from a record whose fields are all empty; neither
    // may produce an Authorization header.
    struct Case {
        const char* name;
        std::string apiKey;
        bool withRecord;
        std::string deviceId, devicePassword, token;
        std::vector<std::string> headers; // after the Host line
    };
    // The API key header is independent of the record. An access token replaces the device
    // credentials, and a device id without a password gives no Authorization header rather than a
    // partial one. One password contains a colon, the character that also separates user and
    // password in Basic authentication.
    const std::vector<Case> cases = {
        {"no record",
         "",
         false,
         "",
         "",
         "",
         {"User-Agent: moravel/1.0", "Content-Type: application/json", "Content-Length: 0"}},
        {"api key, empty record",
         "0123456789abcdef0123456789abcdef",
         true,
         "",
         "",
         "",
         {"User-Agent: moravel/1.0", "Content-Type: application/json",
          "Moravel-Key: 0123456789abcdef0123456789abcdef", "Content-Length: 0"}},
        {"device credentials only",
         "",
         true,
         "dev1",
         "pw:1",
         "",
         {"User-Agent: moravel/1.0", "Content-Type: application/json", "Authorization: Basic ZGV2MTpwdzox",
          "Content-Length: 0"}},
        {"token wins over device credentials",
         "k",
         true,
         "dev1",
         "pw",
         "tok",
         {"User-Agent: moravel/1.0", "Content-Type: application/json", "Moravel-Key: k",
          "Authorization: Bearer tok", "Content-Length: 0"}},
        {"half device credentials send nothing",
         "",
         true,
         "dev1",
         "",
         "",
         {"User-Agent: moravel/1.0", "Content-Type: application/json", "Content-Length: 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthTokenValue record;
        record.deviceId = c.deviceId;
        record.devicePassword = c.devicePassword;
        record.accessToken = c.token;
        // The context holds a plain pointer to the record, so the record is declared first and
        // outlives it.
        ServerInfo context;
        context.apiKey = c.apiKey;
        context.auth = c.withRecord ? &record : nullptr;
        Json::Value reply;
        ASSERT_EQ(context.request(server.baseUrl() + "api/v1/x", Json::Value(Json::objectValue), reply), 200);
        // All cases share one server, so the latest recorded request is the one this case made.
        const RecordedRequest request = server.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/v1/x");
        ASSERT_FALSE(request.headers.empty());
        // rfind with start position 0 can match only at the beginning, which makes this a prefix
        // test that leaves the port open. The Host line is then skipped and the others are
        // compared in order, so an extra, missing or moved header fails the case.
        EXPECT_EQ(request.headers.front().rfind("Host: 127.0.0.1:", 0), 0u);
        EXPECT_EQ(std::vector<std::string>(request.headers.begin() + 1, request.headers.end()), c.headers);
        EXPECT_EQ(request.body, "");
    }
}

TEST_F(RestClient, BodyIsCompactJsonAndRepliesAreParsedOnlyFor2xx) {
    struct Case {
        int status;
        std::string body;
        int expected;
        bool replyWritten;
    };
    // A 2xx reply with a body must be a JSON object, or the call returns -2; an empty 2xx body
    // keeps its status. Other statuses come back unchanged and their body is ignored, even when it
    // is valid JSON as in the 500 case.
    const std::vector<Case> cases = {
        {200, R"({"key":"123456"})", 200, true},
        {204, "", 204, false},
        {200, "<html>not json</html>", -2, false},
        {200, "", 200, false},
        {404, "not json either", 404, false},
        {302, "", 302, false},
        {500, R"({"key":"x"})", 500, false},
        // JSON, but not the object every reply is.
        {200, "[1,2]", -2, false},
        {200, R"("text")", -2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ScriptedServer server([&](const RecordedRequest&) {
            ScriptedReply reply = testing_support::answer(c.status, c.body);
            // Without a Location header there would be nothing to follow, and the check for a
            // single request would prove nothing.
            if (c.status == 302)
                reply.headers.push_back("Location: /elsewhere");
            return reply;
        });
        ServerInfo context;
        Json::Value body;
        body["name"] = "ü \"q\"";
        body["size"] = 5;
        // A marker value: if the call wrote anything to the reply, even null, the comparison at
        // the end of the case would fail.
        Json::Value reply = "untouched";
        EXPECT_EQ(context.request(server.baseUrl() + "e", body, reply), c.expected);
        EXPECT_EQ(server.requests().size(), 1u) << "redirects are not followed";
        EXPECT_EQ(server.requests()[0].body, "{\"name\":\"ü \\\"q\\\"\",\"size\":5}\n");
        if (c.replyWritten)
            EXPECT_EQ(reply["key"].asString(), "123456");
        else
            EXPECT_EQ(reply, Json::Value("untouched"));
    }
}

TEST_F(RestClient, UntrustedCertificateAndRefusedConnectionAreTransportFailures) {
    ScriptedServer server([](const RecordedRequest&) { return testing_support::answer(200, "{}"); });
    std::vector<std::string> lines;
    setLogHandlers([&](int, const char* text) { lines.push_back(text); }, nullptr);
    Json::Value reply;
    ServerInfo context;
    // With no CA file to load, the server's certificate cannot be verified, so the call fails
    // before a request is sent. That is why the server has recorded nothing at the end.
    setCaFile("/nonexistent/ca.pem");
    EXPECT_EQ(context.request(server.baseUrl() + "e", Json::Value(), reply), -1);
    // The valid CA is restored before the server stops, so the second failure can come only from
    // the connection.
    setCaFile(testing_support::testCertificates().caFile);
    server.stop();
    EXPECT_EQ(context.request(server.baseUrl() + "e", Json::Value(), reply), -1);
    // The handler captures the local vector by reference, so it is removed before the vector goes
    // away, and ahead of the ASSERT that could leave the test early.
    setLogHandlers(nullptr, nullptr);
    EXPECT_TRUE(server.requests().empty());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].rfind("server failed: ", 0), 0u);
}

TEST_F(RestClient, RetriesOnlyTransportAndServerFailuresWithGrowingPauses) {
    struct Case {
        int status;
        size_t attempts;
    };
    const testing_support::ShortWaits waits;
    // The local variable hides the function of the same name, hence the qualified call. It comes
    // after the ShortWaits object is built, so it reads the unit that the retries will use.
    const auto unit = Moravel::waits().pauseUnit;
    // 2xx and 4xx are final after one attempt. 503 is tried three times, and so is 302, since
    // redirects are not followed. The last status is what the caller gets.
    for (const Case& c : std::vector<Case>{{404, 1}, {401, 1}, {200, 1}, {503, 3}, {302, 3}}) {
        SCOPED_TRACE(c.status);
        ScriptedServer server(
            [&](const RecordedRequest&) { return testing_support::answer(c.status, "{}"); });
        PostingTask task(server.baseUrl());
        EXPECT_EQ(task.callPost(), c.status);
        const auto requests = server.requests();
        // Must stop the test on a mismatch, because the loop below compares neighbours. For three
        // attempts it checks two gaps: at least one unit, then at least two.
        ASSERT_EQ(requests.size(), c.attempts);
        // The n-th retry follows n pause units after the attempt before it.
        for (size_t i = 1; i < requests.size(); ++i)
            EXPECT_GE(requests[i].at - requests[i - 1].at, static_cast<int>(i) * unit);
    }
}

TEST_F(RestClient, CancellationStopsBeforeDuringAndBetweenAttempts) {
    // Already cancelled: no request at all.
    {
        ScriptedServer server([](const RecordedRequest&) { return testing_support::answer(200, "{}"); });
        PostingTask task(server.baseUrl());
        task.cancel();
        // 0 means that no attempt was made, so there is neither an HTTP status nor a transport
        // error to return.
        EXPECT_EQ(task.callPost(), 0);
        EXPECT_TRUE(server.requests().empty());
    }
    // Cancelled during the pause after a failed attempt: that attempt's status, no second request.
    // The pause is made far longer than the answer can take to arrive.
    {
        // Copies the current waits and changes the pause unit only, so other limits stay as they
        // were.
        Moravel::Waits longPauses = Moravel::waits();
        longPauses.pauseUnit = std::chrono::minutes(1);
        const testing_support::ShortWaits waits(longPauses);
        ScriptedServer server([](const RecordedRequest&) { return testing_support::answer(503, ""); });
        PostingTask task(server.baseUrl());
        // The post blocks, so it runs on its own thread while this one cancels. The future is
        // declared after the task and the server, and its destructor waits for the call, so both
        // outlive it.
        auto result = std::async(std::launch::async, [&] { return task.callPost(); });
        while (server.requests().empty())
            std::this_thread::sleep_for(5ms);
        // The server records the request before the client has the answer. Cancelling at once
        // could interrupt the request itself and give -1, as in the next block; the delay lets the
        // 503 arrive and the pause begin.
        std::this_thread::sleep_for(200ms);
        task.cancel();
        EXPECT_EQ(result.get(), 503);
        EXPECT_EQ(server.requests().size(), 1u);
    }
    // Cancelled while the server holds the request: the call ends as a transport failure.
    {
        ScriptedServer server([](const RecordedRequest&) { return testing_support::answer(200, "{}", 60s); });
        PostingTask task(server.baseUrl());
        const auto begin = std::chrono::steady_clock::now();
        auto result = std::async(std::launch::async, [&] { return task.callPost(); });
        while (server.requests().empty())
            std::this_thread::sleep_for(5ms);
        task.cancel();
        EXPECT_EQ(result.get(), -1);
        // The answer is held for 60 seconds, so ending within 30 shows that the cancel broke off
        // the call rather than the reply arriving.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
    }
}

TEST_F(RestClient, MakeUrlAndEscaping) {
    PostingTask task("https://h:1/");
    EXPECT_EQ(task.url("key/search", "abc"), "https://h:1/api/v1/key/search/abc");
    // Escaping works on the UTF-8 bytes, so ü becomes the two bytes C3 BC. The slash is escaped
    // too, which keeps an argument within a single path segment.
    EXPECT_EQ(urlEscape(L"a b/ü"), "a%20b%2F%C3%BC");
    EXPECT_EQ(urlEscape(L"AZaz09-._~"), "AZaz09-._~");
}

// A null member counts as present and reads as the empty value of the type: "", 0 or false. The
// fallback is for members that are absent or of an unsuitable type.
TEST(JsonHelpers, ReadersFallBackOnAbsentOrMistypedMembers) {
    Json::Value object;
    object["text"] = "hé";
    object["null"] = Json::nullValue;
    object["number"] = 42;
    object["big"] = Json::Int64(5000000000LL);
    object["flag"] = true;
    object["list"] = Json::arrayValue;
    EXPECT_EQ(getString(object, "text", "f"), "hé");
    EXPECT_EQ(getString(object, "null", "f"), "");
    EXPECT_EQ(getString(object, "absent", "f"), "f");
    EXPECT_EQ(getString(object, "list", "f"), "f");
    EXPECT_EQ(getWString(object, "text", L"f"), L"hé");
    EXPECT_EQ(getWString(object, "list", L"f"), L"f");
    EXPECT_EQ(getInt(object, "number", -1), 42);
    EXPECT_EQ(getInt(object, "null", -1), 0);
    EXPECT_EQ(getInt(object, "text", -1), -1);
    // 5000000000 is above the 32-bit maximum of 2147483647, so getInt returns the fallback instead
    // of a truncated number.
    EXPECT_EQ(getInt(object, "big", -1), -1);
    EXPECT_EQ(getInt64(object, "big", -1), 5000000000LL);
    EXPECT_EQ(getInt64(object, "list", -1), -1);
    EXPECT_EQ(getBool(object, "flag", false), true);
    EXPECT_EQ(getBool(object, "null", true), false);
    EXPECT_EQ(getBool(object, "text", true), true);
    EXPECT_EQ(getString(Json::Value("not an object"), "text", "f"), "f");

    Json::Value written(Json::objectValue);
    // The string setters leave out empty values, while setCString leaves out only a null pointer
    // and setInt64 writes zero. Of the seven calls, four therefore show up in the output.
    setString(written, "empty", "");
    setWString(written, "wempty", L"");
    setString(written, "s", "v");
    setWString(written, "w", L"ü");
    setCString(written, "c", "");
    setCString(written, "nullc", nullptr);
    setInt64(written, "i", 0);
    EXPECT_EQ(writeCompact(written), "{\"c\":\"\",\"i\":0,\"s\":\"v\",\"w\":\"ü\"}\n");
    // An object without members is written as no text at all, not as "{}", which matches the empty
    // request body and Content-Length: 0 in the header test.
    EXPECT_EQ(writeCompact(Json::Value(Json::objectValue)), "");

    // A parsed reply keeps its comments; written again it is still one line of the same JSON.
    Json::Value commented;
    ASSERT_TRUE(parseJson("// note\n{\"a\": 1 /* one */, \"b\": [2 // two\n]}", commented));
    EXPECT_EQ(writeCompact(commented), "{\"a\":1,\"b\":[2]}\n");

    // A failed parse must leave its target as it was; callers can then keep their earlier value.
    Json::Value deep("kept");
    EXPECT_FALSE(parseJson(std::string(5000, '['), deep)) << "too deep is not JSON, not an exception";
    EXPECT_EQ(deep, Json::Value("kept"));
}

} // namespace
