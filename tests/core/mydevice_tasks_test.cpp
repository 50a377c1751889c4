// Remote access between the user's devices: sending to and fetching from
// another device, answering its requests, and folder listings with their
// cache, against the in-memory service with a scripted transfer server.
#include "mydevice/DownloadReqTask.h"
#include "mydevice/DownloadResTask.h"
#include "mydevice/GetFileListTask.h"
#include "mydevice/UploadReqTask.h"
#include "mydevice/UploadResTask.h"
#include "net/Json.h"
#include "support/short_waits.h"
#include "support/task_fixture.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>

using namespace Moravel;
using namespace task_testing;
using channel_testing::readFile;
using channel_testing::writeFile;
using testing_support::answer;
using testing_support::RecordedRequest;
using testing_support::ScriptedReply;

namespace fs = std::filesystem;

namespace {

// The fixture plays everyone but the task under test: the service, the transfer server and the
// other device. Tests script it through answers, offered and missingSearches, and read what the
// task delivered from sent.
class MyDeviceTasks : public TaskTest {
protected:
    // The base set-up has to run first, since the folders, options and service used here are its
    // members. The shared folder is created in advance, but the download folder is not.
    void SetUp() override {
        TaskTest::SetUp();
        options.shared = temp.widePath("shared");
        options.download = temp.widePath("downloads");
        fs::create_directories(temp.path("shared"));
        service.extraHandler = [this](const RecordedRequest& request) { return handle(request); };
    }

    // The server address points back at this test service, so the task's state requests arrive at
    // /transfer/recv and /transfer/send in handle().
    std::string keyReply() const {
        return R"({"key":"k1","server":")" + service.server.baseUrl() + R"(transfer/"})";
    }

    // The service's my-device endpoints, the transfer server and the peer on the other end.
    std::optional<ScriptedReply> handle(const RecordedRequest& request) {
        // Held for the whole request, because requests arrive while the test's own thread may be
        // looking at the same members.
        std::lock_guard lock(mutex);
        const std::string& path = request.path;
        // Looked up before the built-in endpoints, so a test can replace any of them by its exact
        // path. The comparison is with the path as sent, including its percent escapes.
        if (auto found = answers.find(path); found != answers.end())
            return answer(200, found->second);
        if (path.rfind("/api/v1/key/search/", 0) == 0) {
            // Each 404 uses up one, which imitates another device that has not registered its
            // files yet.
            if (missingSearches > 0) {
                --missingSearches;
                return answer(404);
            }
            return answer(200, keyReply());
        }
        if (path.rfind("/api/v1/key/update/", 0) == 0)
            return answer(200, keyReply());
        if (path == "/transfer/recv" || path == "/transfer/send") {
            // Answered before the counter is touched, so a refusal does not use up the post that
            // hands out the file list.
            if (parse(request.body)["state"] == "fail")
                return answer(200, R"({"state":"fail"})");
            // The first post gets the file list and each later one gets "complete". A test that
            // runs a second transfer must therefore set statePosts back to 0, or the task would be
            // told it is done before receiving a list.
            if (++statePosts > 1)
                return answer(200, R"({"state":"complete"})");
            Json::Value reply = parse(R"({"state":"transfer","peer_device_id":"other"})");
            const bool sending = path == "/transfer/send";
            // When the task sends, its own list is echoed back with URLs added. When it receives,
            // the list is built from offered.
            const Json::Value files = sending ? parse(request.body)["file"] : Json::Value();
            const size_t count = sending ? files.size() : offered.size();
            for (size_t i = 0; i < count; ++i) {
                Json::Value entry = sending ? files[Json::ArrayIndex(i)] : Json::Value();
                if (sending) {
                    // Entries are added in list order with empty content, so position i here
                    // matches the URL /peer/i and a later PUT can fill in the right one.
                    sent.emplace_back(entry["name"].asString(), "");
                } else {
                    entry["name"] = offered[i].first;
                    entry["size"] = Json::UInt64(offered[i].second.size());
                }
                entry["sent"] = 0;
                // The engine replaces the placeholder with this service's own address, which
                // brings the file traffic back to the /peer/ branch below.
                entry["url"] = "https://{SERVER_IP}/peer/" + std::to_string(i);
                reply["file"].append(entry);
            }
            return answer(200, compact(reply));
        }
        if (path.rfind("/peer/", 0) == 0) {
            // Drops the six characters of "/peer/", so "/peer/2" gives 2.
            const size_t i = std::stoul(path.substr(6));
            if (request.method == "PUT" && i < sent.size()) {
                sent[i].second = request.body;
                return answer(200, " ");
            }
            // Anything that is not a PUT to a known position is treated as a download, and a
            // position beyond the offered files gives 404.
            return i < offered.size() ? answer(200, offered[i].second) : answer(404);
        }
        // No answer here leaves the request to the service's own handling.
        return std::nullopt;
    }

    // Writes a file below the test folder, making its folders.
    void put(const std::string& relative, const std::string& content) {
        fs::create_directories(fs::path(temp.path(relative)).parent_path());
        writeFile(temp.path(relative), content);
    }

    // Sorted because directory iteration has no fixed order. Links to folders are listed but not
    // entered.
    static std::vector<std::string> listTree(const std::string& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            found.push_back(fs::relative(entry.path(), folder).string());
        std::sort(found.begin(), found.end());
        return found;
    }

    // A map loses the sending order and keeps the first of two files with equal names; a test that
    // cares about order reads sent directly.
    std::map<std::string, std::string> sentFiles() {
        std::lock_guard lock(mutex);
        return {sent.begin(), sent.end()};
    }

    std::mutex mutex;
    std::map<std::string, std::string> answers;               // endpoint path -> 200 body
    std::vector<std::pair<std::string, std::string>> offered; // what the other device sends us
    std::vector<std::pair<std::string, std::string>> sent;    // what we sent, by name
    // Posts to the transfer server since the last reset, not counting "fail".
    int statePosts = 0;
    int missingSearches = 0;
    // Pauses between searches and retries of a tenth of a second's length or less.
    std::optional<testing_support::ShortWaits> shortWaits{std::in_place};
};

// Runs once with a target folder and once without, checking the request to the service, the
// registered file names and the bytes that arrive.
TEST_F(MyDeviceTasks, SendingToADeviceNamesItsTargetFolder) {
    put("a/x.txt", "hello");
    for (const std::wstring destDir : {L"/inbox", L""}) {
        // Both are left over from the turn before and would give this one an early "complete" and
        // old files.
        statePosts = 0;
        sent.clear();
        answers["/api/v1/mydevice/upload"] = R"({"key":"k1"})";
        UploadReqTask task("d1", {temp.widePath("a/x.txt")}, destDir);
        EXPECT_EQ(run(task).back(), (std::pair{1, 257}));
        // The file goes out under its base name, without the local folder a, and with its size on
        // disk, 5 bytes for "hello".
        Json::Value expected = parse(R"({"peer_device_id":"d1","file":[{"path":"x.txt","size":5}]})");
        if (!destDir.empty())
            expected["dest_dir"] = "/inbox";
        EXPECT_EQ(bodiesOf("mydevice/upload").back(), expected);
        EXPECT_EQ(bodiesOf("key/update/k1").back()["file"][0]["name"].asString(), "x.txt")
            << "the files are registered under that key";
        EXPECT_EQ(sentFiles(), (std::map<std::string, std::string>{{"x.txt", "hello"}}));
    }
    // A path that does not exist ends the task with a preparing error followed by the failure.
    UploadReqTask missing("d1", {temp.widePath("gone")}, L"");
    EXPECT_EQ(tail(run(missing), 2), (Reports{{2, 533}, {1, 259}}));
}

TEST_F(MyDeviceTasks, AnsweringAFetchServesOnlyPathsInsideTheSharedFolder) {
    put("shared/docs/b.pdf", "pdf");
    put("shared/a.txt", "a");
    put("secret.txt", "secret");
    // The key contains a space, so this answer is found only if the task escapes it as %20. Two of
    // the four paths climb out of the shared folder, one with slashes and one with backslashes.
    answers["/api/v1/mydevice/download/info/k%201"] =
        R"({"file":[{"path":"/docs/b.pdf"},{"path":"/../secret.txt"},
        {"path":"\\..\\secret.txt"},{"path":"/a.txt"}],
        "req_device":{"profile_name":"Laptop","device_id":"d9"}})";
    UploadResTask task(L"k 1");
    EXPECT_EQ(run(task).back(), (std::pair{1, 257}));
    EXPECT_EQ(sentFiles(), (std::map<std::string, std::string>{{"b.pdf", "pdf"}, {"a.txt", "a"}}));
    // Refused paths are handed back as they were received, separators included. They do not stop
    // the transfer: the two good files are sent and the task succeeds.
    EXPECT_EQ(boost::any_cast<std::vector<std::wstring>>(task.getResult(65538)),
              (std::vector<std::wstring>{L"/../secret.txt", L"\\..\\secret.txt"}));
    const auto requester = boost::any_cast<UploadResTask::DeviceInfo>(task.getResult(65536));
    EXPECT_EQ(requester.profileName, L"Laptop");
    EXPECT_EQ(requester.deviceId, "d9");
    // False because no listing was among the requested paths; the listing test below gets true.
    EXPECT_FALSE(boost::any_cast<bool>(task.getResult(65537)));
}

// Links in the shared folder are the owner's, but what they lead to may lie outside it:
// no request reads, lists or writes through one.
TEST_F(MyDeviceTasks, RequestsNeverPassALinkInTheSharedFolder) {
    put("shared/docs/b.pdf", "pdf");
    put("outside/secret.txt", "secret");
    // Link targets are relative to the folder holding the link, so the one inside docs needs one
    // more step up than the two at the top.
    fs::create_directory_symlink("../outside", temp.path("shared/link"));
    fs::create_symlink("../outside/secret.txt", temp.path("shared/file-link"));
    fs::create_symlink("../../outside/secret.txt", temp.path("shared/docs/inner-link"));

    // Covers a path through a linked folder, a linked file, a folder with a link inside it, a
    // listing of the root and a listing of a linked folder.
    answers["/api/v1/mydevice/download/info/k1"] = R"({"file":[{"path":"/link/secret.txt"},
        {"path":"/file-link"},{"path":"/docs"},{"path":"list:///"},{"path":"list:///link"}]})";
    UploadResTask fetch(L"k1");
    EXPECT_EQ(run(fetch).back(), (std::pair{1, 257}));
    EXPECT_EQ(boost::any_cast<std::vector<std::wstring>>(fetch.getResult(65538)),
              (std::vector<std::wstring>{L"/link/secret.txt", L"/file-link", L"list:///link"}));
    std::map<std::string, std::string> contents = sentFiles();
    // A listing travels as a file named after the answering device and the escaped folder path,
    // where "/" becomes %2F.
    const std::string listingName = ".tv_list_" + record.deviceId.get() + "_%2F";
    ASSERT_EQ(contents.count(listingName), 1u);
    std::set<std::string> listed;
    const Json::Value listing = parse(contents[listingName]);
    for (const Json::Value& entry : listing["file"])
        listed.insert(entry["path"].asString());
    // Both links at the top are missing from the listing, so the requester does not even learn
    // their names.
    EXPECT_EQ(listed, (std::set<std::string>{"/docs"}));
    // With the two listings taken out, just the real file is left. It keeps its folder,
    // docs/b.pdf, because the folder was requested as a whole, and inner-link was passed over
    // without being reported as refused.
    contents.erase(listingName);
    contents.erase(".tv_list_" + record.deviceId.get() + "_%2Fdocs");
    EXPECT_EQ(contents, (std::map<std::string, std::string>{{"docs/b.pdf", "pdf"}}));

    statePosts = 0;
    offered = {{"planted.txt", "x"}};
    // The folder deeper does not exist, so checking just the final target would not reveal the
    // link; the folders above it have to be checked as well.
    answers["/api/v1/mydevice/upload/info/k2"] = R"({"dest_dir":"/link/deeper"})";
    DownloadResTask receive(L"k2");
    EXPECT_EQ(run(receive).back(), (std::pair{1, 259}));
    // Neither the planted file nor the new folder may have appeared behind the link.
    EXPECT_EQ(listTree(temp.path("outside")), std::vector<std::string>{"secret.txt"});
}

TEST_F(MyDeviceTasks, AnsweringAListingSendsTheFolderAfterItsFirstFourSubFolders) {
    // Six sub-folders are two more than the task sends ahead, so the limit shows in the number of
    // files sent.
    for (int i = 1; i <= 6; ++i)
        fs::create_directories(temp.path("shared/s" + std::to_string(i)));
    put("shared/s1/inner.txt", "1234");
    put("shared/top.txt", "xy");
    answers["/api/v1/mydevice/download/info/k1"] =
        R"({"file":[{"path":"list:///"},{"path":"list:///nothere"}]})";
    UploadResTask task(L"k1");
    EXPECT_EQ(run(task).back(), (std::pair{1, 257}));
    EXPECT_TRUE(boost::any_cast<bool>(task.getResult(65537)));

    const std::string prefix = ".tv_list_" + record.deviceId.get() + "_";
    // A fatal check, because the lines below index into the list. The requested folder itself
    // comes last, after its sub-folders.
    ASSERT_EQ(sent.size(), 5u) << "four sub-folders, then the folder; none for a missing folder";
    EXPECT_EQ(sent.back().first, prefix + "%2F");
    const Json::Value root = parse(sent.back().second);
    ASSERT_EQ(root["file"].size(), 7u);
    std::map<std::string, Json::Value> byPath;
    // Keyed by path so that the checks don't depend on the order of the entries.
    for (const Json::Value& entry : root["file"])
        byPath[entry["path"].asString()] = entry;
    EXPECT_EQ(byPath["/top.txt"]["type"].asString(), "f");
    EXPECT_EQ(byPath["/top.txt"]["size"].asUInt64(), 2u);
    EXPECT_EQ(byPath["/s1"]["type"].asString(), "d");
    EXPECT_FALSE(byPath["/s1"].isMember("size"));
    EXPECT_TRUE(byPath["/s1"]["time"].isIntegral());
    // Which four of the six are sent is left open, since directory order is not fixed. The loop
    // therefore accepts any of them and checks s1's content only if it is among them.
    for (size_t i = 0; i < 4; ++i) {
        const std::string folder = sent[i].first.substr(prefix.size());
        EXPECT_EQ(folder.rfind("%2Fs", 0), 0u) << folder;
        const Json::Value listing = parse(sent[i].second);
        if (folder == "%2Fs1") {
            EXPECT_EQ(listing["file"][0]["path"].asString(), "/s1/inner.txt");
        } else {
            EXPECT_EQ(sent[i].second, "{\"file\":null}\n") << "an empty folder lists null";
        }
    }
    // A folder that does not exist is left out silently; it is not counted among the refused
    // paths.
    EXPECT_TRUE(boost::any_cast<std::vector<std::wstring>>(task.getResult(65538)).empty());
}

TEST_F(MyDeviceTasks, ReceivingASendStaysInsideTheSharedFolder) {
    struct Case {
        std::string destDir;
        std::string landsIn; // relative to the test folder; "" when refused
    };
    // An absent target means the download folder, while "/" means the top of the shared folder.
    // Backslashes count as separators too, which is why the fifth case is refused like the fourth.
    const std::vector<Case> cases = {
        {"/inbox/new", "shared/inbox/new"},
        {"", "downloads"},
        {"/", "shared"},
        {"/../outside", ""},
        {"\\..\\outside", ""},
        {"D:\\Windows", "shared/D:/Windows"}, // a plain folder name on this file system
    };
    offered = {{"f.txt", "data"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destDir);
        statePosts = 0;
        missingSearches = 1; // the sender has not registered its files yet
        Json::Value info = parse(R"({"req_device":{"device_id":"d7","os_type":"linux"}})");
        if (!c.destDir.empty())
            info["dest_dir"] = c.destDir;
        answers["/api/v1/mydevice/upload/info/k1"] = compact(info);
        // The service keeps its requests across all turns, so the count before this turn is needed
        // to see what the turn itself added. The start time below serves the same purpose for the
        // state requests.
        const size_t searchesBefore = bodiesOf("key/search/k1").size();
        const auto started = std::chrono::steady_clock::now();
        DownloadResTask task(L"k1");
        const Reports reports = run(task);
        if (c.landsIn.empty()) {
            EXPECT_EQ(reports.back(), (std::pair{1, 259}));
            // The refused targets would have landed in this folder, so its absence shows that not
            // even an empty folder was made.
            EXPECT_FALSE(fs::exists(temp.path("outside")));
            EXPECT_EQ(boost::any_cast<std::vector<std::wstring>>(task.getResult(259)),
                      std::vector<std::wstring>{fromUtf8(c.destDir)});
            // The sender waits for this side in its first state request: the refusal
            // ends the transfer there, so the sender hears of it at once.
            std::vector<std::string> states;
            for (const RecordedRequest& request : service.server.requests())
                if (request.path == "/transfer/recv" && request.at >= started)
                    states.push_back(parse(request.body)["state"].asString());
            EXPECT_EQ(states, std::vector<std::string>{"fail"});
            EXPECT_GT(bodiesOf("key/search/k1").size(), searchesBefore)
                << "the transfer server comes with the key";
            continue;
        }
        EXPECT_EQ(reports.back(), (std::pair{1, 257}));
        EXPECT_EQ(readFile(temp.path(c.landsIn + "/f.txt")), "data");
        // Removed so that no later case can pass on a file left by this one.
        fs::remove(temp.path(c.landsIn + "/f.txt"));
        EXPECT_EQ(boost::any_cast<DownloadResTask::DeviceInfo>(task.getResult(65536)).deviceId, "d7");
    }
}

TEST_F(MyDeviceTasks, FetchingWaitsForTheOtherDeviceThenReceives) {
    answers["/api/v1/mydevice/download"] = R"({"key":"k1"})";
    offered = {{"a.txt", "aaa"}, {"b.pdf", "bb"}};
    // The target folder does not exist beforehand; the task has to create it to store the files.
    DownloadReqTask task("d2", {L"/a.txt", L"/docs/b.pdf"}, temp.widePath("in"));
    const Reports reports = run(task);
    EXPECT_EQ(reports.back(), (std::pair{1, 257}));
    EXPECT_EQ(bodiesOf("mydevice/download").at(0),
              parse(R"({"peer_device_id":"d2","file":[{"path":"/a.txt"},{"path":"/docs/b.pdf"}]})"));
    // The files land directly in the target folder under the names the other device offered,
    // without the docs folder from the request.
    EXPECT_EQ(readFile(temp.path("in/a.txt")), "aaa");
    EXPECT_EQ(readFile(temp.path("in/b.pdf")), "bb");

    // Cancelled while the other device has not taken the request up yet, in
    // one of the program's own one-second pauses between searches.
    shortWaits.reset();
    // Far more 404s than the test can use up, so the cancel is what ends this task.
    missingSearches = 1000;
    // Set up by hand instead of through run(), because the test has to act while the task is still
    // running.
    DownloadReqTask waiting("d2", {L"/a.txt"}, temp.widePath("in"));
    Recorder recorder;
    waiting.setAuthToken(&record);
    waiting.setOptions(&options);
    waiting.callback = recorder.callback();
    waiting.start();
    while (bodiesOf("key/search/k1").size() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Into the second search's one-second pause, so the cancel meets a 404 already answered
    // rather than a search still on the wire.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    waiting.cancel();
    waiting.wait();
    EXPECT_EQ(tail(recorder.reports, 2), (Reports{{2, 532}, {1, 258}}));
}

TEST_F(MyDeviceTasks, ListingsAreCachedForTheProcessUnlessRefreshed) {
    answers["/api/v1/mydevice/download"] = R"({"key":"k1"})";
    const std::string root =
        R"({"file":[{"path":"/docs","time":5,"type":"d"},{"path":"/a.txt","size":3,"time":7,"type":"f"},{"path":"/odd"}]})";
    // The sub-folder's listing is offered ahead of the requested one, as the answering side does
    // it. The first fetch therefore fills the cache for both folders.
    offered = {{".tv_list_abc_%2Fdocs", R"({"file":null})"}, {".tv_list_abc_%2F", root}};
    // Counts the requests for a fetch; the difference around a run tells whether the cache was
    // used.
    const auto fetches = [&] { return bodiesOf("mydevice/download").size(); };

    GetFileListTask first("abc", L"/", false);
    EXPECT_EQ(run(first).back(), (std::pair{1, 257}));
    EXPECT_EQ(bodiesOf("mydevice/download").at(0)["file"], parse(R"([{"path":"list:///"}])"));
    const std::wstring listing = GetFileListTask::listingFilePath("abc", L"/");
    EXPECT_EQ(fs::path(listing).filename(), ".tv_list_abc_%2F");
    // Looks two levels above the listing file, and compares just the nine permission bits.
    EXPECT_EQ(fs::status(fs::path(listing).parent_path().parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all)
        << "listings live in a folder only this user can read";
    auto entries = boost::any_cast<std::vector<GetFileListTask::FileInfo>>(first.getResult(1048576));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_EQ(entries[1].path, L"/a.txt");
    EXPECT_EQ(entries[1].size, 3u);
    EXPECT_EQ(entries[1].time, 7);
    EXPECT_FALSE(entries[2].isDirectory) << "no type: not a folder";

    struct Case {
        const char* name;
        std::wstring folder;
        bool refresh;
        bool fetches;
        size_t entries;
    };
    // The folder /docs was never asked for, yet it needs no fetch because it came along with the
    // first listing. Its null list gives 0 entries. Refreshing goes to the other device although a
    // cached listing exists.
    const std::vector<Case> cases = {
        {"same folder again", L"/", false, false, 3},
        {"sub-folder sent ahead", L"/docs", false, false, 0},
        {"refresh", L"/", true, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The refresh case makes a new transfer, which needs the file list again.
        statePosts = 0;
        const size_t before = fetches();
        GetFileListTask task("abc", c.folder, c.refresh);
        const Reports reports = run(task);
        EXPECT_EQ(reports.back(), (std::pair{1, 257}));
        EXPECT_EQ(fetches() - before, c.fetches ? 1u : 0u);
        if (!c.fetches) {
            EXPECT_EQ(reports.size(), 1u) << "a cached listing makes no request";
        }
        // The cast goes through an untyped pointer, so the type must match exactly. The list
        // belongs to the task and is read while the task is still alive.
        EXPECT_EQ(
            static_cast<const std::vector<GetFileListTask::FileInfo>*>(task.getResultPtr(1048576))->size(),
            c.entries);
    }

    // Being cached means that the file is known, not that its content is: the listing is read from
    // disk again on each use, so damaged content ends in a failure and not in a new fetch.
    writeFile(fs::path(listing).string(), "not json");
    GetFileListTask broken("abc", L"/", false);
    EXPECT_EQ(run(broken), (Reports{{2, 552}, {1, 259}}));

    // A listing file this process did not receive is not trusted.
    writeFile(fs::path(GetFileListTask::listingFilePath("abc", L"/planted")).string(), root);
    // The offered listing is empty while the file on disk has three entries, so the result shows
    // which of the two was used.
    offered = {{".tv_list_abc_%2Fplanted", R"({"file":[]})"}};
    statePosts = 0;
    GetFileListTask planted("abc", L"/planted", false);
    const size_t before = fetches();
    EXPECT_EQ(run(planted).back(), (std::pair{1, 257}));
    EXPECT_EQ(fetches() - before, 1u);
    EXPECT_TRUE(boost::any_cast<std::vector<GetFileListTask::FileInfo>>(planted.getResult(1048576)).empty());
}

} // namespace
