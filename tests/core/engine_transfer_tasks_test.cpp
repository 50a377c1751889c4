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
#include "support/short_waits.h"
#include "support/task_fixture.h"
#include "support/test_certificates.h"
#include "task/Hooks.h"
#include "task/TaskReport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <tuple>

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

// Fixture for the tests below. A test scripts the replies of the in-memory service, runs one task
// to its end, then checks three things: the (kind, code) pairs it reported, the requests the
// service recorded, and the files or bodies that came out. In these tests a run that succeeds ends
// with the pair {1, 257} and one that fails ends with {1, 259}.
class TransferTasks : public task_testing::TaskTest {
protected:
    // Retries of state requests and peers follow each other within a fraction of a second.
    const testing_support::ShortWaits shortWaits;

    // State requests the transfer server saw, in order, for "send" or "recv".
    std::vector<RecordedRequest> stateRequests(const std::string& side) {
        return service.server.requestsTo("/transfer/" + side);
    }

    // Mostly the standing reply once the scripted ones are used up. It tells the task that the
    // transfer is over, so a run that gets it can stop asking for the state and finish.
    const ScriptedReply complete = answer(200, R"({"state":"complete"})");
};

// Follows one whole send: the key request lists the files, the first state request brings back a
// url for each, the task sends each body to its url, and the second state request is answered with
// complete. The choice mixes a folder with a subfolder, a single file and an empty folder.
TEST_F(TransferTasks, SendsAFolderAndAFileActivelyToAPeer) {
    std::filesystem::create_directories(temp.path("pics/sub"));
    writeFile(temp.path("pics/x.jpg"), "xx");
    writeFile(temp.path("pics/sub/y.jpg"), "yyy");
    writeFile(temp.path("b.txt"), "hello");
    std::filesystem::create_directories(temp.path("empty"));

    std::map<std::string, std::string> received;
    std::mutex receivedMutex;
    // The handler may be called for several uploads at once, so the map is filled under the lock.
    // Map and mutex are declared before the server because the handler holds references to them:
    // locals are destroyed in reverse order, so the server goes first.
    testing_http::Server peer([&](const testing_http::Request& request) {
        std::lock_guard lock(receivedMutex);
        received[request.target] = request.body;
        return testing_http::Reply{200, {}, " "};
    });
    service.server.offerKey("123456");
    // The peer is to be reached at one of its paths per offered file.
    const auto routeToPeer = [&](const RecordedRequest& request) {
        // The reply is built from the task's own request, so names and sizes come back exactly as
        // offered. With "passive" false and a url in each entry, the task connects to the peer
        // itself.
        Json::Value reply = parse(R"({"state":"transfer","passive":false,"peer_device_id":"peer-1"})");
        const Json::Value offered = parse(request.body)["file"];
        for (Json::ArrayIndex i = 0; i < offered.size(); ++i) {
            Json::Value entry = offered[i];
            // Each file gets its own path, /0, /1 and /2 for three files. The peer's map is keyed
            // by path, so a shared one would let a later body replace an earlier one.
            entry["url"] = peer.url("/" + std::to_string(i));
            entry["sent"] = 0;
            reply["file"].append(entry);
        }
        return answer(200, compact(reply));
    };
    service.server.inTurn("/transfer/send", {routeToPeer}, [&](const RecordedRequest&) { return complete; });

    UploadTask task({temp.widePath("pics"), temp.widePath("b.txt"), temp.widePath("empty")}, false, false);
    Recorder recorder;
    EXPECT_EQ(run(task, recorder).back(), (std::pair{1, 257}));

    // Picked by position: the key request is the fourth request of the run. A request added or
    // dropped earlier in the task's sequence shifts this index.
    const Json::Value keyRequest = parse(service.server.requests()[3].body);
    EXPECT_EQ(keyRequest["secure"], Json::Value(0));
    EXPECT_EQ(keyRequest["timeout"], Json::Value(600));
    EXPECT_EQ(keyRequest["async"], Json::Value(false));
    // A multiset, because the order in which a folder's files are listed is not part of the
    // contract. Files from a chosen folder keep the folder's own name in front, as in
    // pics/sub/y.jpg, while a file chosen directly has its bare name. The empty folder adds no
    // entry.
    std::multiset<std::string> names;
    for (const Json::Value& file : keyRequest["file"])
        names.insert(file["name"].asString() + ":" + file["size"].asString());
    EXPECT_EQ(names, (std::multiset<std::string>{"pics/x.jpg:2", "pics/sub/y.jpg:3", "b.txt:5"}));

    const auto states = stateRequests("send");
    // One request that receives the routes and one that is answered with complete. The assertion
    // also guards the indexing of states below.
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
    // Only the bodies are compared, since which file got which numbered path depends on the
    // listing order.
    EXPECT_EQ(bodies, (std::multiset<std::string>{"xx", "yyy", "hello"}));
    // any_cast throws unless the stored type matches exactly: the key is held as a wide string,
    // the peer's id as a narrow one. The id is the peer_device_id from the state reply.
    EXPECT_EQ(boost::any_cast<std::wstring>(task.getResult(256)), L"123456");
    EXPECT_EQ(boost::any_cast<std::string>(task.getResult(258)), "peer-1");
}

// The task may already have written body bytes when the 404 arrives. If those counted as
// delivered, the second PUT would carry a Content-Range and only the rest of the file, and the
// peer would miss the beginning.
TEST_F(TransferTasks, ARefusedAttemptDoesNotMoveTheResumePoint) {
    writeFile(temp.path("f.bin"), channel_testing::pattern(50000));
    std::vector<testing_http::Request> puts;
    std::mutex putsMutex;
    testing_http::Server peer([&](const testing_http::Request& request) {
        std::lock_guard lock(putsMutex);
        // The request is stored before the count is read, so a size of 1 means this is the first
        // attempt.
        puts.push_back(request);
        // The peer has not registered the path yet the first time.
        return puts.size() == 1 ? testing_http::Reply{404, {}, ""} : testing_http::Reply{200, {}, " "};
    });
    service.server.offerKey("1");
    // Only one list with a route is scripted, and the next state request already gets complete.
    // Both PUTs therefore come from that single list: the retry uses the same url again without
    // asking for a new one.
    service.server.inTurn(
        "/transfer/send",
        {answer(200, R"({"file":[{"name":"f.bin","size":50000,"url":")" + peer.url("/f") + R"("}]})")},
        complete);
    UploadTask task({temp.widePath("f.bin")}, false, false);
    Recorder recorder;
    EXPECT_EQ(run(task, recorder).back(), (std::pair{1, 257}));
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_FALSE(puts[1].has("content-range")) << "the retry starts at 0 again";
    EXPECT_EQ(puts[1].body.size(), 50000u);
}

TEST_F(TransferTasks, SendRequestShapesForLinksEmptySelectionsAndExistingKeys) {
    service.server.on("/api/v1/key/*", answer(200, R"({"key":"k"})")); // no server: the state request fails
    std::filesystem::create_directories(temp.path("empty"));
    {
        // The folder holds no files, which is why the expected key request below has "file":null.
        // With both flags true the request also changes to secure 1, timeout 86400 and async true,
        // against 0, 600 and false in the plain send above.
        UploadTask link({temp.widePath("empty")}, true, true);
        Recorder recorder;
        run(link, recorder);
        EXPECT_EQ(link.getResult(4096).type(), typeid(std::string));
        EXPECT_EQ(boost::any_cast<int>(link.getResult(4097)), 0) << "no expires_time gives 0";
    }
    {
        // This constructor takes a key that already exists, so the task calls the update path
        // instead of creating a key. The key contains a space, a slash and a non-ASCII letter to
        // exercise the escaping.
        UploadTask update({}, {}, L"ab c/ü", false, false);
        Recorder recorder;
        run(update, recorder);
    }
    const auto keyRequests = service.server.requestsTo("/api/v1/key/*");
    ASSERT_EQ(keyRequests.size(), 2u);
    EXPECT_EQ(parse(keyRequests[0].body), parse(R"({"secure":1,"timeout":86400,"async":true,"file":null})"));
    // The key must stay one path segment: the space becomes %20, the slash %2F, and ü its two
    // UTF-8 bytes %C3%BC. An unescaped slash would split the key into two segments.
    EXPECT_EQ(keyRequests[1].path, "/api/v1/key/update/ab%20c%2F%C3%BC");
}

TEST_F(TransferTasks, MissingChosenFileFailsBeforeAnyKeyRequest) {
    UploadTask task({temp.widePath("gone.txt")}, false, false);
    Recorder recorder;
    const Reports reports = run(task, recorder);
    EXPECT_TRUE(recorder.saw(Kind::Error, UploadTask::ERROR_NO_EXIST_FILE));
    EXPECT_EQ(reports.back(), (std::pair{1, 259}));
    // rfind with position 0 can match only at the very start, so a result of 0 would mean that the
    // path begins with key/.
    for (const std::string& path : service.paths())
        EXPECT_NE(path.rfind("key/", 0), 0u) << path;
}

// A list the service refuses for its length ends the send before any key, with both counts in the
// report; a state request the server refuses ends the run with one "fail" without the list, so
// that the other side hears of it at once instead of waiting for a peer that has gone.
TEST_F(TransferTasks, RefusedListsAreReportedWithTheirCountsAndTheServerHearsOfAFailure) {
    writeFile(temp.path("a.txt"), "a");
    service.server.on("/api/v1/key/create",
                      answer(413, R"({"error":"too_many_files","files":100001,"max_files":100000})"));
    {
        UploadTask task({temp.widePath("a.txt")}, false, false);
        std::optional<TaskReport> refusal;
        Reports reports;
        // Wired by hand instead of through run(), because the counts have to be read from the data
        // pointer that comes with the callback. Token, options and callback are set before
        // start(), and the results are read only after wait().
        task.setAuthToken(&record);
        task.setOptions(&options);
        task.callback = [&](int kind, int code, const void* data) {
            reports.emplace_back(kind, code);
            if (code == UploadTask::ERROR_TOO_MANY_FILES)
                refusal = snapshotReport(task, kind, code, data);
        };
        task.start();
        task.wait();
        // An assertion rather than an expectation, since the lines below dereference the optional
        // and must not run when it is empty.
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->codeName, "ERROR_TOO_MANY_FILES");
        EXPECT_EQ(refusal->fileCount, 100001u);
        EXPECT_EQ(refusal->maxFiles, 100000u);
        EXPECT_EQ(reports.back(), (std::pair{1, 259}));
        EXPECT_EQ(std::count(reports.begin(), reports.end(), std::pair{10, 2571}), 0) << "no key was shown";
        EXPECT_TRUE(stateRequests("send").empty());
    }

    // Takes the place of the refusal set up above, so the second task does get its key and reaches
    // the state requests, which are now what the server refuses.
    service.server.offerKey("123456");
    service.server.on("/transfer/send", answer(413, "request too large"));
    UploadTask task({temp.widePath("a.txt")}, false, false);
    EXPECT_EQ(run(task).back(), (std::pair{1, 259}));
    const auto sent = stateRequests("send");
    // The standing 413 answers the "fail" message as well. A count of exactly two therefore shows
    // that neither the first request nor that message was tried again.
    ASSERT_EQ(sent.size(), 2u) << "a refusal is not retried, and the failure is told once";
    EXPECT_EQ(parse(sent[0].body)["state"], "transfer");
    const Json::Value told = parse(sent[1].body);
    EXPECT_EQ(told["state"], "fail");
    EXPECT_EQ(told["key"], "123456");
    EXPECT_FALSE(told.isMember("file")) << "the list may be what was refused";
}

// In each case the first 4000 bytes of song.ogg already lie in the folder. What differs is whether
// a journal ties that file to this key, and whether the server's offset agrees with what the
// receiver has. Only a journal lets the task continue the existing file; otherwise the name counts
// as taken and song(1).ogg is used.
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
        // The entry links the name in the transfer's list to a local path, under the same key the
        // task is given. The folder is pasted into the JSON as it is, so its path must need no
        // escaping.
        if (c.journal)
            writeFile(dir.path("journal.json"),
                      R"({"key":"654321","files":[{"name":"album/song.ogg","path":")" + folder +
                          R"(/album/song.ogg"}]})");
        service.server.offerKey("654321");
        // The service lives through all cases and keeps its earlier requests, so this count marks
        // where the current case's relay requests begin.
        const size_t relayedBefore = service.server.requestsTo("/relay/abc").size();
        service.server.on("/relay/abc", [&](const RecordedRequest& request) {
            const std::string range = request.header("Range");
            // substr(6) drops "bytes=" and stoul stops at the dash, so "bytes=4000-" gives 4000.
            // The reply is then a 206 with the remaining 96000 bytes and the header "bytes
            // 4000-99999/100000".
            const size_t start = range.empty() ? 0 : std::stoul(range.substr(6));
            ScriptedReply reply = answer(start ? 206 : 200, content.substr(start));
            if (start)
                reply.headers.push_back("Content-Range: bytes " + std::to_string(start) + "-" +
                                        std::to_string(content.size() - 1) + "/" +
                                        std::to_string(content.size()));
            return reply;
        });
        // The server believes what the receiver reports having, unless the case says otherwise.
        const auto firstPass = [&](const RecordedRequest& request) {
            const Json::Value reported = parse(request.body)["file"];
            // A request without a file list, or whose first entry has no size, counts as having
            // nothing. With the journal the receiver reports 4000 here, and that number goes back
            // to it as "sent".
            const uint64_t has =
                reported.isArray() && reported[0].isMember("size") ? reported[0]["size"].asUInt64() : 0;
            Json::Value reply = parse(R"({"state":"transfer","file":[{"name":"album/song.ogg",
                "url":"https://{SERVER_IP}/relay/abc","size":100000,"time":1500000000}]})");
            reply["file"][0]["sent"] = Json::UInt64(c.serverClaimsOffset ? 4000 : has);
            return answer(200, compact(reply));
        };
        service.server.inTurn("/transfer/recv", {firstPass},
                              [&](const RecordedRequest&) { return complete; });
        DownloadTask task(L"654321", std::wstring(folder.begin(), folder.end()));
        // The path is set in every case, but the file exists only in the first. A missing journal
        // simply means there is nothing to resume.
        task.setResumeJournal(journal);
        Recorder recorder;
        const Reports reports = run(task, recorder);
        std::vector<std::string> ranges;
        const auto relayed = service.server.requestsTo("/relay/abc");
        for (size_t i = relayedBefore; i < relayed.size(); ++i)
            ranges.push_back(relayed[i].header("Range"));
        // In the refused case the run need not succeed, so it leaves here before the success
        // checks. What matters is that no relay request was made and the old partial file is
        // unchanged.
        if (c.expectedPartialPath.empty()) {
            EXPECT_TRUE(ranges.empty()) << "nothing fetched into a file that would get a hole";
            EXPECT_EQ(readFile(folder + "/album/song(1).ogg"), "");
            EXPECT_EQ(readFile(folder + "/album/song.ogg"), content.substr(0, 4000));
            continue;
        }
        EXPECT_EQ(reports.back(), (std::pair{1, 257}));
        EXPECT_TRUE(recorder.saw(Kind::Transferring, Code::TRANSFERRING_SERVER)) << "progress in server mode";
        EXPECT_EQ(readFile(folder + "/" + c.expectedPartialPath), content);
        // Comparing the whole vector also proves that there was just one fetch. The empty entry
        // stands for a request without a Range header, which asks for the file from its start.
        EXPECT_EQ(ranges, std::vector<std::string>{c.journal ? "bytes=4000-" : ""});
        struct stat facts;
        stat((folder + "/" + c.expectedPartialPath).c_str(), &facts);
        EXPECT_EQ(facts.st_mtime, 1500000000) << "the sender's time is kept";
        EXPECT_FALSE(std::filesystem::exists(dir.path("journal.json"))) << "the journal goes with success";
        if (!c.journal) {
            EXPECT_EQ(readFile(folder + "/album/song.ogg"), content.substr(0, 4000));
        }
    }
}

// The transfer server changes the list between passes: a record goes with its
// name, so no file's bytes land in another file, a finished one least of all.
TEST_F(TransferTasks, ReceiverWritesEachFileUnderItsOwnNameWhenTheListChanges) {
    // In both variants b.txt moves to the first place, which a.txt held in the first pass. A
    // receiver that matched entries by position would write BBBB into the finished a.txt.
    const std::vector<std::pair<const char*, std::vector<std::string>>> secondPasses = {
        {"reordered", {"b.txt", "a.txt"}},
        {"shortened", {"b.txt"}},
    };
    for (const auto& [caseName, secondPass] : secondPasses) {
        SCOPED_TRACE(caseName);
        TempDir dir;
        testing_http::Server peer([](const testing_http::Request& request) {
            if (request.target == "/a")
                return testing_http::Reply{200, {}, "AAAA"};
            if (request.target == "/b")
                return testing_http::Reply{200, {}, "BBBB"};
            return testing_http::Reply{500, {}, ""}; // the first route to b.txt fails
        });
        service.server.offerKey("111111");
        // Four-byte files at the peer's paths; a negative `sent` leaves it out.
        const auto pass = [&](std::vector<std::tuple<std::string, std::string, int>> entries) {
            Json::Value reply = parse(R"({"state":"transfer"})");
            for (const auto& [name, path, sent] : entries) {
                Json::Value file;
                file["name"] = name;
                file["url"] = peer.url(path);
                file["size"] = 4;
                if (sent >= 0)
                    file["sent"] = sent;
                reply["file"].append(file);
            }
            return answer(200, compact(reply));
        };
        std::vector<std::tuple<std::string, std::string, int>> second;
        // a.txt is listed with all of its 4 bytes sent and b.txt with 0, so only b.txt still has
        // something to fetch, this time from a path that works.
        for (const std::string& name : secondPass)
            second.emplace_back(name, name == "a.txt" ? "/a" : "/b", name == "a.txt" ? 4 : 0);
        service.server.inTurn("/transfer/recv",
                              {pass({{"a.txt", "/a", -1}, {"b.txt", "/b-first", -1}}), pass(second)},
                              complete);
        DownloadTask task(L"111111", dir.widePath(""));
        EXPECT_EQ(run(task).back(), (std::pair{1, 257}));
        EXPECT_EQ(readFile(dir.path("a.txt")), "AAAA") << "the finished file is left alone";
        EXPECT_EQ(readFile(dir.path("b.txt")), "BBBB");
    }
}

TEST_F(TransferTasks, SenderSendsEachFileUnderItsOwnNameAndNothingForAnUnknownOne) {
    writeFile(temp.path("x.txt"), "xx");
    writeFile(temp.path("y.txt"), "yyyy");
    std::map<std::string, std::string> received;
    std::mutex receivedMutex;
    testing_http::Server peer([&](const testing_http::Request& request) {
        std::lock_guard lock(receivedMutex);
        // The refusal returns before anything is stored, so the map holds only accepted bodies. It
        // leaves y.txt unsent after the first pass and forces the second one.
        if (request.target == "/y-first")
            return testing_http::Reply{500, {}, ""};
        received[request.target] = request.body;
        return testing_http::Reply{200, {}, " "};
    });
    service.server.offerKey("1");
    const auto pass = [&](std::vector<std::tuple<std::string, std::string, int>> entries) {
        Json::Value reply = parse(R"({"state":"transfer"})");
        for (const auto& [name, path, size] : entries) {
            Json::Value file;
            file["name"] = name;
            file["url"] = peer.url(path);
            file["size"] = size;
            reply["file"].append(file);
        }
        return answer(200, compact(reply));
    };
    // The second pass: x.txt is done; y.txt first, then a name this side never offered.
    service.server.inTurn("/transfer/send",
                          {pass({{"x.txt", "/x", 2}, {"y.txt", "/y-first", 4}}),
                           pass({{"y.txt", "/y", 4}, {"z.txt", "/z", 2}})},
                          answer(200, R"({"state":"fail"})"));
    UploadTask task({temp.widePath("x.txt"), temp.widePath("y.txt")}, false, false);
    // The outcome is not checked: the standing reply is "fail", which ends the run after the two
    // scripted passes. The test is only about which bytes reached which path.
    run(task);
    std::lock_guard lock(receivedMutex);
    EXPECT_EQ(received["/x"], "xx");
    EXPECT_EQ(received["/y"], "yyyy") << "y.txt's bytes, not x.txt's";
    // count() looks without inserting, whereas the square brackets above would create an empty
    // entry for a path that was never used.
    EXPECT_EQ(received.count("/z"), 0u) << "nothing is sent under a name this side does not have";
}

TEST_F(TransferTasks, UnknownKeyReportsNoExistKey) {
    service.server.on("/api/v1/key/search/*", answer(404));
    // Neither level of this folder exists yet. The task is given no folder of its own, so it falls
    // back to this option and has to create both.
    options.download = temp.widePath("downloads/deeper");
    DownloadTask task(L"000000");
    Recorder recorder;
    const Reports reports = run(task, recorder);
    // Compares the last three reports in order; whatever the run reports before them is left open.
    const Reports tail(reports.end() - 3, reports.end());
    EXPECT_EQ(tail, (Reports{{Kind::Preparing, Code::PREPARING_REQUEST_KEY},
                             {Kind::Error, DownloadTask::ERROR_NO_EXIST_KEY},
                             {Kind::Finished, Code::FINISHED_ERROR}}));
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
        service.server.on("/api/v1/key/push/*", answer(c.status, c.body));
        service.server.on("/api/v1/key/delete/*", answer(c.status, c.body));
        Recorder recorder;
        Reports reports;
        if (c.push) {
            PushKeyTask task(L"kü y", "");
            reports = run(task, recorder);
            // Requests from earlier cases stay recorded, so back() picks the one this run has just
            // made.
            const RecordedRequest seen = service.server.requestsTo("/api/v1/key/push/*").back();
            EXPECT_EQ(seen.path, "/api/v1/key/push/k%C3%BC%20y");
            EXPECT_EQ(seen.body, "{\"target_device_id\":\"\"}\n") << "written also when empty";
        } else {
            DeleteKeyTask task(L"123456");
            reports = run(task, recorder);
            EXPECT_EQ(service.server.requestsTo("/api/v1/key/delete/*").back().path,
                      "/api/v1/key/delete/123456");
        }
        EXPECT_EQ(Reports(reports.end() - c.tail.size(), reports.end()), c.tail);
    }
    PushKeyTask push(L"k", "d");
    DeleteKeyTask remove(L"k");
    // Codes are named per task class: 522 has one name when pushing and another when deleting. A
    // code the class does not know gives "UNKNOWN" rather than a null pointer.
    EXPECT_STREQ(push.stateName(522), "ERROR_SEND_KEY_FAILED");
    EXPECT_STREQ(remove.stateName(522), "ERROR_NO_EXIST_KEY");
    EXPECT_STREQ(push.stateName(523), "UNKNOWN");
}

} // namespace
