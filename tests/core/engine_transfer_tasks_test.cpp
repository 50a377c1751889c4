// Sending and receiving by key, and key push and deletion, over HTTPS against
// an in-memory service whose transfer server is scripted, with real channels.
#include "engine/DownloadTask.h"
#include "engine/UploadTask.h"
#include "keys/DeleteKeyTask.h"
#include "keys/PushKeyTask.h"
#include "net/Tls.h"
#include "support/channel_files.h"
#include "support/fake_auth_service.h"
#include "support/http_test_server.h"
#include "support/task_fixture.h"
#include "support/test_certificates.h"
#include "task/Hooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <sys/stat.h>

using namespace Moravel;
using channel_testing::readFile;
using channel_testing::TempDir;
using channel_testing::writeFile;
using testing_support::answer;
using testing_support::RecordedRequest;
using testing_support::ScriptedReply;

namespace {

using task_testing::compact;
using task_testing::parse;
using task_testing::Recorder;
using task_testing::Reports;

class TransferTasks : public task_testing::TaskTest {
protected:
    // State requests the transfer server saw, in order, for "send" or "recv".
    std::vector<RecordedRequest> stateRequests(const std::string& side) {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& request : service.server.requests())
            if (request.path == "/transfer/" + side)
                found.push_back(request);
        return found;
    }
};

TEST_F(TransferTasks, SendsAFolderAndAFileActivelyToAPeer) {
    std::filesystem::create_directories(temp.path("pics/sub"));
    writeFile(temp.path("pics/x.jpg"), "xx");
    writeFile(temp.path("pics/sub/y.jpg"), "yyy");
    writeFile(temp.path("b.txt"), "hello");
    std::filesystem::create_directories(temp.path("empty"));

    std::map<std::string, std::string> received;
    std::mutex receivedMutex;
    testing_http::Server peer([&](const testing_http::Request& request) {
        std::lock_guard lock(receivedMutex);
        received[request.target] = request.body;
        return testing_http::Reply{200, {}, " "};
    });
    int statePosts = 0;
    service.extraHandler = [&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (request.path == "/api/v1/key/create")
            return answer(200, R"({"key":"123456","server":")" + service.server.baseUrl() + R"(transfer/"})");
        if (request.path != "/transfer/send")
            return std::nullopt;
        if (++statePosts > 1)
            return answer(200, R"({"state":"complete"})");
        Json::Value reply = parse(R"({"state":"transfer","passive":false,"peer_device_id":"peer-1"})");
        const Json::Value offered = parse(request.body)["file"];
        for (Json::ArrayIndex i = 0; i < offered.size(); ++i) {
            Json::Value entry = offered[i];
            entry["url"] = peer.url("/" + std::to_string(i));
            entry["sent"] = 0;
            reply["file"].append(entry);
        }
        return answer(200, compact(reply));
    };

    UploadTask task({temp.widePath("pics"), temp.widePath("b.txt"), temp.widePath("empty")}, false, false);
    Recorder recorder;
    EXPECT_EQ(run(task, recorder).back(), (std::pair{1, 257}));

    const Json::Value keyRequest = parse(service.server.requests()[3].body);
    EXPECT_EQ(keyRequest["secure"], Json::Value(0));
    EXPECT_EQ(keyRequest["timeout"], Json::Value(600));
    EXPECT_EQ(keyRequest["async"], Json::Value(false));
    std::multiset<std::string> names;
    for (const Json::Value& file : keyRequest["file"])
        names.insert(file["name"].asString() + ":" + file["size"].asString());
    EXPECT_EQ(names, (std::multiset<std::string>{"pics/x.jpg:2", "pics/sub/y.jpg:3", "b.txt:5"}));

    const auto states = stateRequests("send");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].header("Authorization").rfind("Basic ", 0), 0u)
        << "state requests use device credentials";
    EXPECT_EQ(states[0].header("Moravel-Key"), "") << "and no API key";
    const Json::Value first = parse(states[0].body);
    EXPECT_EQ(first["key"].asString(), "123456");
    EXPECT_EQ(first["state"].asString(), "transfer");
    EXPECT_TRUE(first["file"][0]["time"].isInt());

    std::multiset<std::string> bodies;
    for (const auto& [target, body] : received)
        bodies.insert(body);
    EXPECT_EQ(bodies, (std::multiset<std::string>{"xx", "yyy", "hello"}));
    EXPECT_EQ(boost::any_cast<std::wstring>(task.getResult(256)), L"123456");
    EXPECT_EQ(boost::any_cast<std::string>(task.getResult(258)), "peer-1");
}

TEST_F(TransferTasks, ARefusedAttemptDoesNotMoveTheResumePoint) {
    writeFile(temp.path("f.bin"), channel_testing::pattern(50000));
    std::vector<testing_http::Request> puts;
    std::mutex putsMutex;
    testing_http::Server peer([&](const testing_http::Request& request) {
        std::lock_guard lock(putsMutex);
        puts.push_back(request);
        // The peer has not registered the path yet the first time.
        return puts.size() == 1 ? testing_http::Reply{404, {}, ""} : testing_http::Reply{200, {}, " "};
    });
    int statePosts = 0;
    service.extraHandler = [&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (request.path == "/api/v1/key/create")
            return answer(200, R"({"key":"1","server":")" + service.server.baseUrl() + R"(transfer/"})");
        if (request.path != "/transfer/send")
            return std::nullopt;
        if (++statePosts > 1)
            return answer(200, R"({"state":"complete"})");
        return answer(200, R"({"file":[{"name":"f.bin","size":50000,"url":")" + peer.url("/f") + R"("}]})");
    };
    UploadTask task({temp.widePath("f.bin")}, false, false);
    Recorder recorder;
    EXPECT_EQ(run(task, recorder).back(), (std::pair{1, 257}));
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_FALSE(puts[1].has("content-range")) << "the retry starts at 0 again";
    EXPECT_EQ(puts[1].body.size(), 50000u);
}

TEST_F(TransferTasks, SendRequestShapesForLinksEmptySelectionsAndExistingKeys) {
    std::vector<std::string> bodies, paths;
    service.extraHandler = [&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (request.path.find("/api/v1/key/") != 0)
            return std::nullopt;
        paths.push_back(request.path);
        bodies.push_back(request.body);
        return answer(200, R"({"key":"k"})"); // no server: the state request fails
    };
    std::filesystem::create_directories(temp.path("empty"));
    {
        UploadTask link({temp.widePath("empty")}, true, true);
        Recorder recorder;
        run(link, recorder);
        EXPECT_EQ(link.getResult(4096).type(), typeid(std::string));
        EXPECT_EQ(boost::any_cast<int>(link.getResult(4097)), 0) << "no expires_time gives 0";
    }
    {
        UploadTask update({}, {}, L"ab c/ü", false, false);
        Recorder recorder;
        run(update, recorder);
    }
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(parse(bodies[0]), parse(R"({"secure":1,"timeout":86400,"async":true,"file":null})"));
    EXPECT_EQ(paths[1], "/api/v1/key/update/ab%20c%2F%C3%BC");
}

TEST_F(TransferTasks, MissingChosenFileFailsBeforeAnyKeyRequest) {
    UploadTask task({temp.widePath("gone.txt")}, false, false);
    Recorder recorder;
    const Reports reports = run(task, recorder);
    EXPECT_TRUE(recorder.saw(2, 533));
    EXPECT_EQ(reports.back(), (std::pair{1, 259}));
    for (const std::string& path : service.paths())
        EXPECT_NE(path.rfind("key/", 0), 0u) << path;
}

TEST_F(TransferTasks, ReceivesThroughTheRelayAndResumesOnlyWhatItKnowsToBeOurs) {
    const std::string content = channel_testing::pattern(100000);
    struct Case {
        const char* name;
        bool journal;                    // a receiver restarted with its resume journal
        bool serverClaimsOffset;         // the server says 4000 bytes are here whatever was reported
        std::string expectedPartialPath; // where the partial file's content ends up
    };
    const std::vector<Case> cases = {
        {"restart with journal resumes in place", true, false, "album/song.ogg"},
        {"no journal: a new file, the partial one untouched", false, false, "album/song(1).ogg"},
        {"an offset past the local end is refused, no hole written", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string folder = dir.path("in");
        std::filesystem::create_directories(folder + "/album");
        writeFile(folder + "/album/song.ogg", content.substr(0, 4000));
        const std::wstring journal = dir.widePath("journal.json");
        if (c.journal)
            writeFile(dir.path("journal.json"),
                      R"({"key":"654321","files":[{"name":"album/song.ogg","path":")" + folder +
                          R"(/album/song.ogg"}]})");
        int statePosts = 0;
        std::vector<std::string> ranges;
        service.extraHandler = [&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path == "/api/v1/key/search/654321")
                return answer(200,
                              R"({"key":"654321","server":")" + service.server.baseUrl() + R"(transfer/"})");
            if (request.path == "/relay/abc") {
                const std::string range = request.header("Range");
                ranges.push_back(range);
                const size_t start = range.empty() ? 0 : std::stoul(range.substr(6));
                ScriptedReply reply = answer(start ? 206 : 200, content.substr(start));
                if (start)
                    reply.headers.push_back("Content-Range: bytes " + std::to_string(start) + "-" +
                                            std::to_string(content.size() - 1) + "/" +
                                            std::to_string(content.size()));
                return reply;
            }
            if (request.path != "/transfer/recv")
                return std::nullopt;
            if (++statePosts > 1)
                return answer(200, R"({"state":"complete"})");
            const Json::Value reported = parse(request.body)["file"];
            const uint64_t has =
                reported.isArray() && reported[0].isMember("size") ? reported[0]["size"].asUInt64() : 0;
            Json::Value reply = parse(R"({"state":"transfer","file":[{"name":"album/song.ogg",
                "url":"https://{SERVER_IP}/relay/abc","size":100000,"time":1500000000}]})");
            reply["file"][0]["sent"] = Json::UInt64(c.serverClaimsOffset ? 4000 : has);
            return answer(200, compact(reply));
        };
        DownloadTask task(L"654321", std::wstring(folder.begin(), folder.end()));
        task.setResumeJournal(journal);
        Recorder recorder;
        const Reports reports = run(task, recorder);
        if (c.expectedPartialPath.empty()) {
            EXPECT_TRUE(ranges.empty()) << "nothing fetched into a file that would get a hole";
            EXPECT_EQ(readFile(folder + "/album/song(1).ogg"), "");
            EXPECT_EQ(readFile(folder + "/album/song.ogg"), content.substr(0, 4000));
            continue;
        }
        EXPECT_EQ(reports.back(), (std::pair{1, 257}));
        EXPECT_TRUE(recorder.saw(100, 25603)) << "progress in server mode";
        EXPECT_EQ(readFile(folder + "/" + c.expectedPartialPath), content);
        EXPECT_EQ(ranges, std::vector<std::string>{c.journal ? "bytes=4000-" : ""});
        EXPECT_EQ(std::filesystem::last_write_time(folder + "/" + c.expectedPartialPath)
                          .time_since_epoch()
                          .count() != 0,
                  true);
        struct stat facts;
        stat((folder + "/" + c.expectedPartialPath).c_str(), &facts);
        EXPECT_EQ(facts.st_mtime, 1500000000) << "the sender's time is kept";
        EXPECT_FALSE(std::filesystem::exists(dir.path("journal.json"))) << "the journal goes with success";
        if (!c.journal) {
            EXPECT_EQ(readFile(folder + "/album/song.ogg"), content.substr(0, 4000));
        }
    }
}

TEST_F(TransferTasks, UnknownKeyReportsNoExistKey) {
    service.extraHandler = [&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (request.path.rfind("/api/v1/key/search/", 0) == 0)
            return answer(404);
        return std::nullopt;
    };
    options.download = temp.widePath("downloads/deeper");
    DownloadTask task(L"000000");
    Recorder recorder;
    const Reports reports = run(task, recorder);
    const Reports tail(reports.end() - 3, reports.end());
    EXPECT_EQ(tail, (Reports{{10, 2570}, {2, 532}, {1, 259}}));
    EXPECT_TRUE(std::filesystem::is_directory(temp.path("downloads/deeper"))) << "made before the lookup";
}

TEST_F(TransferTasks, PushAndDeleteOutcomes) {
    struct Case {
        const char* name;
        bool push;
        int status;
        std::string body;
        Reports tail;
    };
    const std::vector<Case> cases = {
        {"push delivered", true, 200, R"({"received_device_id":""})", {{1, 257}}},
        {"push delivered nowhere", true, 200, R"({})", {{2, 522}, {1, 259}}},
        {"push to unknown key", true, 404, "", {{1, 259}}},
        {"delete", false, 200, "", {{1, 257}}},
        {"delete unknown key", false, 404, "", {{2, 522}, {1, 259}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string seenPath, seenBody;
        service.extraHandler = [&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path.rfind("/api/v1/key/push/", 0) != 0 &&
                request.path.rfind("/api/v1/key/delete/", 0) != 0)
                return std::nullopt;
            seenPath = request.path;
            seenBody = request.body;
            return answer(c.status, c.body);
        };
        Recorder recorder;
        Reports reports;
        if (c.push) {
            PushKeyTask task(L"kü y", "");
            reports = run(task, recorder);
            EXPECT_EQ(seenPath, "/api/v1/key/push/k%C3%BC%20y");
            EXPECT_EQ(seenBody, "{\"target_device_id\":\"\"}\n") << "written also when empty";
        } else {
            DeleteKeyTask task(L"123456");
            reports = run(task, recorder);
            EXPECT_EQ(seenPath, "/api/v1/key/delete/123456");
        }
        EXPECT_EQ(Reports(reports.end() - c.tail.size(), reports.end()), c.tail);
    }
    PushKeyTask push(L"k", "d");
    DeleteKeyTask remove(L"k");
    EXPECT_STREQ(push.stateName(522), "ERROR_SEND_KEY_FAILED");
    EXPECT_STREQ(remove.stateName(522), "ERROR_NO_EXIST_KEY");
    EXPECT_STREQ(push.stateName(523), "UNKNOWN");
}

} // namespace
