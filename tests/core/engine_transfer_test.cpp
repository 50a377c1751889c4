// The transfer engine's passes, state exchange, progress and statistics, with
// the transfer server scripted in-process.
#include "engine/TransferTask.h"
#include "platform/SystemInfo.h"
#include "support/http_test_server.h"
#include "support/short_waits.h"
#include "support/task_fixture.h"
#include "task/Hooks.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace Moravel;
using namespace std::chrono_literals;

namespace {

using task_testing::Report;
using task_testing::Reports;
// These are the closing reports that tests compare with the last entry of a run. Kind and code are
// compared together, so a right code under a wrong kind still fails.
const Report succeeded{Kind::Finished, Code::FINISHED_SUCCESS};
const Report cancelled{Kind::Finished, Code::FINISHED_CANCEL};
const Report failed{Kind::Finished, Code::FINISHED_ERROR};

// The parser's result is dropped, so a typo in a JSON literal shows up only later, as a mismatch
// in the test that uses it.
Json::Value parse(const char* text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

// An engine whose transfer server, key and file moves are scripted.
class ScriptedEngine : public TransferTask {
public:
    // What transferFile() does with each file. Only RealDownload touches the network; the other
    // three settle the outcome without using the channel.
    enum class Move { Succeed, Fail, BlockUntilCancelled, RealDownload };

    // The server address is set by hand because the overridden requestKey() returns a bare status
    // and fills in nothing. Its host and port are also what {SERVER_IP} expands to in the URL
    // tests.
    ScriptedEngine() {
        authToken()->accessToken = "token"; // no credential requests
        authToken()->deviceId = "dev-1";
        server = "https://10.0.0.1:8080/transfer/";
        // The callback takes the same non-recursive mutex that guards the blocked move, so code
        // holding that mutex must not call anything that may report, or the thread would wait for
        // itself.
        callback = [this](int kind, int code, const void*) {
            std::lock_guard lock(mutex);
            reports.push_back({kind, code});
        };
    }

    // Scripted replies to state requests, in order; a missing one fails the request.
    std::deque<Json::Value> replies;
    std::vector<Json::Value> stateRequests;
    // Set this before start(), since transferFile() reads it without a lock.
    Move move = Move::Succeed;
    // Each call to transferFile() adds one, so repeated attempts at the same file are counted
    // separately.
    std::atomic<int> moves{0}; // files moved or tried
    // With 200 the run goes on to its state requests; the 404 cases end before the first one.
    int keyStatus = 200;
    Reports reports;
    std::mutex mutex;
    std::condition_variable moving;
    // Guarded by the mutex and never set back to false, so one engine can serve a single blocked
    // move.
    bool inMove = false;

    const char* eventCategory() override { return "send"; }
    int requestKey() override { return keyStatus; }
    int postState(Json::Value& request, Json::Value& reply) override {
        // The request is stored before the check for a reply, so a request that fails still
        // appears in stateWords(). The cancel test relies on this for its unanswered "cancel".
        stateRequests.push_back(request);
        if (replies.empty())
            return -1;
        reply = replies.front();
        replies.pop_front();
        return 200;
    }
    // Stands in for the real move of one file. It is called again for each retry, and its result
    // decides whether the pass counts the file as moved.
    bool transferFile(Transfer* channel, FileState* file) override {
        ++moves;
        switch (move) {
        case Move::Succeed:
            // One call that already covers the whole file. For a size of 10 this is onProgress(10,
            // 10), which gives the single progress report between the start and end of the file.
            onProgress(file->size, file->size);
            return true;
        case Move::Fail:
            return false;
        case Move::BlockUntilCancelled: {
            std::unique_lock lock(mutex);
            // Set under the lock before waiting, so cancelWhenMoving() sees it whether it arrives
            // before or after this point.
            inMove = true;
            moving.notify_all();
            // The wait releases the mutex, which lets callbacks report meanwhile. The condition is
            // the engine's own cancel state, which does not signal this variable;
            // cancelWhenMoving() has to do that.
            moving.wait(lock, [this] { return isCancelled(); });
            return false;
        }
        // The sink claims all n bytes as taken and discards them, so only the connection's
        // behaviour matters. The download starts from the offset already recorded in the file.
        case Move::RealDownload:
            return channel->receive(
                file->url, [](const char*, uint64_t, unsigned n) { return n; }, file->sent);
        }
        return false;
    }

    // Takes no lock, so call it only after wait() or when updateState() was called directly from
    // the test.
    std::vector<std::string> stateWords() const {
        std::vector<std::string> words;
        for (const Json::Value& request : stateRequests)
            words.push_back(request["state"].asString());
        return words;
    }
    // Copies the reports under the lock after the run has ended, so the caller's list no longer
    // depends on the engine.
    Reports runToEnd() {
        start();
        wait();
        std::lock_guard lock(mutex);
        return reports;
    }

    using TransferTask::blackList;
    using TransferTask::files;
    using TransferTask::mode;
    using TransferTask::onNotify;
    using TransferTask::onProgress;
    using TransferTask::peerDeviceId;
    using TransferTask::resolveServerIp;
    using TransferTask::server;
    using TransferTask::updateState;
    // For tests that call onProgress() without a run, where no pass has chosen the file whose sent
    // count is to be updated.
    void setCurrent(FileState* file) { current = file; }
    // The record comes from the engine's newFileState(), and the list holds just the pointer.
    // Callers may change the returned record, for instance to add a path, but must not delete it.
    FileState* addFile(std::wstring name, uint64_t size) {
        FileState* file = newFileState();
        file->name = std::move(name);
        file->size = size;
        files.push_back(file);
        return file;
    }
    // Waits until the move has really begun, so the cancel falls inside a pass and not before it.
    void cancelWhenMoving() {
        std::unique_lock lock(mutex);
        moving.wait(lock, [this] { return inMove; });
        // Unlocked around cancel(), because a report raised from there would need this mutex in
        // the callback.
        lock.unlock();
        cancel();
        // Taking the mutex again closes a gap: the mover may have tested isCancelled() just before
        // the cancel but not yet be asleep. Once the lock is held, the mover is either waiting or
        // will see the cancel, so the notification cannot be lost.
        lock.lock();
        moving.notify_all();
    }
};

// Sent is 0 of 10 bytes, so the file always needs moving. The URL is never contacted, because the
// tests using this reply script their moves.
const Json::Value oneFile = parse(R"({"state":"transfer","passive":false,"peer_device_id":"peer",
    "file":[{"name":"a.txt","url":"http://127.0.0.1:1/a","size":10,"sent":0}]})");

// The whole report list is compared, so an extra, missing or reordered report fails the test.
TEST(TransferEngine, CompletesAfterOnePassAndReportsPhasesInOrder) {
    ScriptedEngine engine;
    engine.replies = {oneFile, parse(R"({"state":"complete"})")};
    const auto reports = engine.runToEnd();
    EXPECT_EQ(engine.stateWords(), (std::vector<std::string>{"transfer", "complete"}));
    // The first exchange asks for and gets the mode and the list; the file then
    // starts, moves under its mode and ends; the closing exchange follows.
    const Reports expected = {{Kind::Preparing, Code::PREPARING_REQUEST_MODE},
                              {Kind::Preparing, Code::PREPARING_UPDATED_MODE},
                              {Kind::Preparing, Code::PREPARING_UPDATED_FILE_LIST},
                              {Kind::Transferring, Code::TRANSFERRING_START_NEW_FILE},
                              {Kind::Transferring, Code::TRANSFERRING_ACTIVE},
                              {Kind::Transferring, Code::TRANSFERRING_END_FILE},
                              {Kind::Preparing, Code::PREPARING_REQUEST_MODE},
                              {Kind::Preparing, Code::PREPARING_UPDATED_MODE},
                              {Kind::Finished, Code::FINISHED_SUCCESS}};
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(engine.peerDeviceId, "peer");
    // The second request is the one made after the pass. It repeats the file list learned from the
    // first reply, and has no black_list because no peer was given up on.
    const Json::Value& second = engine.stateRequests[1];
    EXPECT_EQ(second["file"][0]["name"].asString(), "a.txt");
    EXPECT_EQ(second["listen_port"].isInt(), true);
    EXPECT_FALSE(second.isMember("black_list"));
}

// One request opens the run and one follows each failed pass, so seven replies are needed. Passes
// one to five are followed by "transfer"; the sixth is followed by "fail", which makes six
// "transfer" words in all.
TEST(TransferEngine, SixFailedPassesAskForNewRoutesThenReportFail) {
    ScriptedEngine engine;
    engine.move = ScriptedEngine::Move::Fail;
    engine.replies = {oneFile};
    for (int i = 0; i < 6; ++i)
        engine.replies.push_back(oneFile);
    const auto reports = engine.runToEnd();
    EXPECT_EQ(engine.stateWords(), (std::vector<std::string>{"transfer", "transfer", "transfer", "transfer",
                                                             "transfer", "transfer", "fail"}));
    EXPECT_EQ(reports.back(), failed);
}

// The same "cancel" reply gives two endings: after a first pass the run counts as cancelled, but
// as the very first reply it counts as failed. The third case fails even earlier, at the key.
TEST(TransferEngine, ServerCancelEndsAsCancelledOnlyAfterThePassesBegan) {
    {
        ScriptedEngine engine;
        engine.replies = {oneFile, parse(R"({"state":"cancel"})")};
        EXPECT_EQ(engine.runToEnd().back(), cancelled);
    }
    {
        ScriptedEngine engine;
        engine.replies = {parse(R"({"state":"cancel"})")};
        EXPECT_EQ(engine.runToEnd().back(), failed);
    }
    {
        ScriptedEngine engine;
        engine.keyStatus = 404;
        // Comparing the full list shows that a refused key gives no preparing report at all, just
        // the failure.
        EXPECT_EQ(engine.runToEnd(), Reports{failed});
        EXPECT_TRUE(engine.stateRequests.empty());
    }
}

TEST(TransferEngine, CancelDuringAPassSendsExactlyOneCancel) {
    ScriptedEngine engine;
    engine.move = ScriptedEngine::Move::BlockUntilCancelled;
    engine.replies = {oneFile}; // the "cancel" request itself fails: it is not retried
    engine.start();
    // By the time the move has begun, the only scripted reply is used up, so the "cancel" request
    // is bound to fail. A retry would add a second "cancel" to the words checked below.
    engine.cancelWhenMoving();
    engine.wait();
    EXPECT_EQ(engine.stateWords(), (std::vector<std::string>{"transfer", "cancel"}));
    EXPECT_EQ(engine.reports.back(), cancelled);
}

// Calls updateState() directly, without a running task, and feeds it one reply after another.
// State left by one reply is the starting point for the next, so the order of the blocks matters.
TEST(TransferEngine, StateRepliesSetModeUrlsPeerAndListLength) {
    ScriptedEngine engine;
    engine.replies = {parse(R"({"passive":true,"peer_device_id":"p1","file":[
        {"name":"x","url":"https://{SERVER_IP}/x","size":5},
        {"name":"y","url":"{SERVER_IP}/{SERVER_IP}","size":6,"sent":6}]})")};
    EXPECT_EQ(engine.updateState("transfer"), "transfer") << "no state counts as transfer";
    EXPECT_EQ(engine.mode, Code::TRANSFERRING_SERVER) << "the placeholder wins over passive";
    ASSERT_EQ(engine.files.size(), 2u);
    // The placeholder becomes host and port of the server address, without its scheme or path. The
    // second URL shows that each occurrence is replaced, not just the first.
    EXPECT_EQ(engine.files[0]->url, "https://10.0.0.1:8080/x");
    EXPECT_EQ(engine.files[1]->url, "10.0.0.1:8080/10.0.0.1:8080");
    // Tells an absent "sent" from one that was given, a difference the number alone cannot show
    // when it is 0.
    EXPECT_FALSE(engine.files[0]->hasSent);
    EXPECT_TRUE(engine.files[1]->hasSent);

    // Kept from the list of two before the next reply shrinks it to one; the pointer is read again
    // after that.
    TransferTask::FileState* dropped = engine.files[1];
    engine.replies = {parse(R"({"state":"transfer","passive":true,"file":[{"name":"x"}]})")};
    engine.updateState("transfer");
    // No URL in this reply holds the placeholder, so this time the passive flag decides the mode.
    EXPECT_EQ(engine.mode, Code::TRANSFERRING_PASSIVE);
    EXPECT_EQ(engine.peerDeviceId, "p1") << "an absent peer id keeps the previous one";
    EXPECT_EQ(engine.files.size(), 1u);
    EXPECT_EQ(dropped->name, L"y") << "records that leave the list stay valid";

    engine.replies = {parse(R"({"file":[{"name":"a"},{"name":"b"},{"name":"c"}]})")};
    engine.updateState("transfer");
    EXPECT_EQ(engine.files.size(), 3u);
    EXPECT_EQ(engine.files[2]->name, L"c");
    // A missing url reads as empty; the address the first entry had two replies earlier does not
    // survive.
    EXPECT_EQ(engine.files[0]->url, "");

    // Valid JSON that is not an object reads as an empty reply, whatever its type.
    for (const char* odd : {"[1,2]", "\"file\"", "7", "true"}) {
        SCOPED_TRACE(odd);
        engine.replies = {parse(odd)};
        EXPECT_EQ(engine.updateState("transfer"), "transfer");
        // An empty reply has no "file" member, so the three entries from the reply before stay in
        // place.
        EXPECT_EQ(engine.files.size(), 3u);
    }

    // Three limits of the replacement: a server address that cannot be parsed leaves the
    // placeholder as it is, an IPv6 host keeps its brackets, and an address without a port adds
    // none.
    engine.server = "not a uri at all";
    EXPECT_EQ(engine.resolveServerIp("http://{SERVER_IP}/z"), "http://{SERVER_IP}/z");
    engine.server = "https://[::1]:9000/t/";
    EXPECT_EQ(engine.resolveServerIp("https://{SERVER_IP}/z"), "https://[::1]:9000/z");
    engine.server = "https://relay.example/t/";
    EXPECT_EQ(engine.resolveServerIp("https://{SERVER_IP}/z"), "https://relay.example/z");
}

TEST(TransferEngine, FilesThatAreGoneOrBecameFoldersAreDescribedByNameOnly) {
    const std::string folder = testing::TempDir() + "engine-describe";
    std::filesystem::create_directories(folder + "/now-a-folder");
    { std::ofstream(folder + "/plain.txt") << "12345"; }
    ScriptedEngine engine;
    const std::vector<std::string> names = {"plain.txt", "now-a-folder", "gone.txt"};
    // Each file is given the size 99, which is true of none of them, so the 5 expected below can
    // only have been read from disk. Widening character by character works here because the names
    // and paths are plain ASCII.
    for (const std::string& name : names)
        engine.addFile(std::wstring(name.begin(), name.end()), 99)->path =
            std::wstring(folder.begin(), folder.end()) + L"/" + std::wstring(name.begin(), name.end());
    engine.replies = {parse(R"({"state":"fail"})")};
    engine.updateState("transfer");
    const Json::Value& described = engine.stateRequests[0]["file"];
    ASSERT_EQ(described.size(), 3u);
    EXPECT_EQ(described[0]["size"].asUInt64(), 5u) << "refreshed from the file system";
    // The whole object is compared, so a leftover size of 99 would fail the test for the folder
    // and for the missing file.
    EXPECT_EQ(described[1], parse(R"({"name":"now-a-folder"})"));
    EXPECT_EQ(described[2], parse(R"({"name":"gone.txt"})"));
    std::filesystem::remove_all(folder);
}

TEST(TransferEngine, CompleteFilesAreSkippedOnlyWhenTheServerSaidSent) {
    ScriptedEngine engine;
    engine.replies = {
        parse(
            R"({"file":[{"name":"done","url":"u","size":4,"sent":4},{"name":"empty","url":"u","size":0}]})"),
        parse(R"({"state":"complete"})")};
    const auto reports = engine.runToEnd();
    // Both files have as many bytes sent as their size, 4 of 4 and 0 of 0. What separates them is
    // hasSent, which is true for the first alone, so exactly one file starts.
    EXPECT_EQ(std::count(reports.begin(), reports.end(),
                         Report{Kind::Transferring, Code::TRANSFERRING_START_NEW_FILE}),
              1)
        << "the zero-length file without a sent value is transferred, the complete one skipped";
    EXPECT_EQ(reports.back(), succeeded);

    // Two passes skip their single file and are each followed by another "transfer" request. The
    // run ends because the third reply says "complete", not because the engine claimed it.
    ScriptedEngine allSkipped;
    const Json::Value skipped = parse(R"({"file":[{"name":"done","url":"u","size":4,"sent":4}]})");
    allSkipped.replies = {skipped, skipped, parse(R"({"state":"complete"})")};
    allSkipped.runToEnd();
    EXPECT_EQ(allSkipped.stateWords(), (std::vector<std::string>{"transfer", "transfer", "transfer"}))
        << "a pass in which every file was skipped is not a success";
}

TEST(TransferEngine, ProgressIsLimitedToTenthsOr50Milliseconds) {
    // Replaces real time for the progress limit, so the test can land on exactly 50 ms and then on
    // 51 ms.
    testing_support::SteppedClock clock;
    ScriptedEngine engine;
    TransferTask::FileState* file = engine.addFile(L"f", 1000);
    engine.setCurrent(file);
    // A report goes out when it is the first, when more than a tenth of the
    // file moved since the last one, when more than 50 ms passed since it, or
    // for the last byte; every other call only counts.
    struct Step {
        std::chrono::milliseconds after; // since the previous call
        uint64_t done;
        bool reported;
    };
    // Both limits are strict. From 50 to 150 is exactly a tenth of 1000 and stays silent, while
    // 151 is over it. Next, 160 comes exactly 50 ms after that report and stays silent, while 161
    // comes at 51 ms. The repeated 999 adds nothing, and 1000 is reported although just one byte
    // moved.
    const std::vector<Step> steps = {
        {0ms, 50, true},  {10ms, 60, false}, {0ms, 150, false}, {0ms, 151, true},  {50ms, 160, false},
        {1ms, 161, true}, {0ms, 999, true},  {0ms, 999, false}, {0ms, 1000, true},
    };
    size_t expectedReports = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.done);
        clock.advance(step.after);
        engine.onProgress(step.done, 1000);
        expectedReports += step.reported ? 1 : 0;
        EXPECT_EQ(engine.reports.size(), expectedReports);
        // The count is updated even when no report goes out, so a limited report never means a
        // stale position.
        EXPECT_EQ(file->sent, step.done);
    }
    // Progress carries the transfer mode as its code, not a code of its own.
    EXPECT_EQ(engine.reports.back(), (Report{Kind::Transferring, engine.mode}));
}

TEST(TransferEngine, StatisticsCountFilesSizesTypesModeAndNetwork) {
    std::vector<std::string> events;
    // Flattens each event into one line so that the full sequence can be compared at once. The
    // handler refers to a local list and must be removed before that list goes away.
    setEventHandler([&](const char* category, const char* action, const char* label, int value) {
        events.push_back(std::string(category) + " " + action + " " + label + " " + std::to_string(value));
    });
    ScriptedEngine engine;
    // Covers the extension rules: TXT and txt are counted together, and the dot in the folder name
    // dir.d gives the file c no extension. The sizes add up to 60.
    engine.addFile(L"a.TXT", 10);
    engine.addFile(L"dir.d/b.txt", 20);
    engine.addFile(L"dir.d/c", 30);
    engine.mode = Code::TRANSFERRING_PASSIVE;
    engine.replies = {parse(R"({"state":"fail"})")}; // sets the network type, then fails
    engine.updateState("transfer");
    // Set again because handling a reply may change the mode, and this test needs a known one.
    engine.mode = Code::TRANSFERRING_PASSIVE;
    // The statistics hang on the finished report itself, so no run is needed to get them.
    engine.onNotify(Kind::Finished, Code::FINISHED_SUCCESS);

    // This engine has no files, so it sends zero totals and no line per file type.
    ScriptedEngine unstarted;
    unstarted.keyStatus = 404;
    unstarted.runToEnd();
    setEventHandler(nullptr);

    // Per finished transfer: the number of files, their total size, the count
    // per lower-case extension ("" for none, in name order), the mode, and the
    // network the state request described (Wi-Fi when this machine has a
    // BSSID, else LAN); a transfer that never reached the server has no network.
    const std::string network = platform::systemInfo().wifiBssid() ? "wifi" : "lan";
    ASSERT_EQ(engine.stateRequests.at(0)["network_type"].asString(), network);
    const std::vector<std::string> expected = {"send transfer_success transfer_file_number 3",
                                               "send transfer_success transfer_file_size 60",
                                               "send transfer_success transfer_file_type_ 1",
                                               "send transfer_success transfer_file_type_txt 2",
                                               "send transfer_success transfer_mode_passive 0",
                                               "send transfer_success transfer_network_" + network + " 0",
                                               "send transfer_fail transfer_file_number 0",
                                               "send transfer_fail transfer_file_size 0",
                                               "send transfer_fail transfer_mode_server 0"};
    EXPECT_EQ(events, expected);
}

TEST(TransferEngine, UnreachablePeerIsRetriedThenBlackListed) {
    // Nothing listens on this port, so each connection attempt fails at once and the retry pauses
    // decide how long the test takes.
    const int port = testing_http::closedPort();
    ScriptedEngine engine;
    engine.move = ScriptedEngine::Move::RealDownload;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/f";
    Json::Value reply = parse(R"({"state":"transfer","file":[{"name":"f","size":3}]})");
    reply["file"][0]["url"] = url;
    engine.replies = {reply, parse(R"({"state":"fail"})")};
    // Shortens the pauses while it is in scope. The limits checked below are read from waits()
    // while it is still active, so they match what the run used.
    const testing_support::ShortWaits waits;
    const auto begin = std::chrono::steady_clock::now();
    engine.runToEnd();
    EXPECT_GE(std::chrono::steady_clock::now() - begin, Moravel::waits().retryLimit)
        << "retried until the limit";
    // The first attempt plus the short retries make shortRetries + 1. One more than that shows the
    // engine went on with its longer pauses.
    EXPECT_GT(engine.moves, Moravel::waits().shortRetries + 1) << "past the short pauses";
    ASSERT_EQ(engine.stateRequests.size(), 2u);
    // The entry is host and port only, without the URL's scheme or path, so it covers the peer and
    // not one file.
    const Json::Value expected = parse(("[\"127.0.0.1:" + std::to_string(port) + "\"]").c_str());
    EXPECT_EQ(engine.stateRequests[1]["black_list"], expected);
}

} // namespace
