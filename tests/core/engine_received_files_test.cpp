// What a receiver writes and where: hostile names from a sender, links inside
// the destination, counters for names that exist, and the sender's folder scan.
#include "engine/DownloadTask.h"
#include "engine/FolderScan.h"
#include "engine/ReceivedName.h"
#include "engine/SafeFile.h"
#include "net/Json.h"
#include "net/Tls.h"
#include "support/channel_files.h"
#include "support/fake_auth_service.h"
#include "support/http_test_server.h"
#include "support/task_fixture.h"
#include "support/test_certificates.h"
#include "task/Hooks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Moravel;
using channel_testing::readFile;
using channel_testing::TempDir;
using channel_testing::writeFile;
using testing_support::answer;
using testing_support::RecordedRequest;
using testing_support::ScriptedReply;
namespace fs = std::filesystem;

namespace {

// Gives paths relative to the folder. The iterator does not descend into linked directories, and
// is_directory() follows links, so a link to a directory is left out while a link to a file is
// listed.
std::set<std::string> filesBelow(const std::string& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            found.insert(fs::relative(entry.path(), folder).string());
    return found;
}

// Both slashes separate parts, and empty or "." parts are dropped. One part that is exactly ".."
// refuses the whole name, while "..x" and "y.." are ordinary. A name with no parts left, such as
// "/" or "./.", is refused as well.
TEST(ReceivedName, HostileFormsAreRefusedPlainOnesSplit) {
    using Parts = std::vector<std::wstring>;
    struct Case {
        std::wstring name;
        std::optional<Parts> expected;
    };
    // The row with a NUL passes its length, 8, because a literal without it would end at the NUL
    // and test only the harmless "nul".
    const std::vector<Case> cases = {
        {L"a.txt", Parts{L"a.txt"}},
        {L"holiday/day1/img.png", Parts{L"holiday", L"day1", L"img.png"}},
        {L"win\\sub\\f.txt", Parts{L"win", L"sub", L"f.txt"}},
        {L"/leading/slash", Parts{L"leading", L"slash"}},
        {L"a//./b", Parts{L"a", L"b"}},
        {L"..x/y..", Parts{L"..x", L"y.."}},
        {L"../x.txt", std::nullopt},
        {L"a/../../x.txt", std::nullopt},
        {L"a\\..\\..\\x.txt", std::nullopt},
        {L"..", std::nullopt},
        {L"C:/x.txt", std::nullopt},
        {L"C:x.txt", std::nullopt},
        {L"\\\\?\\C:\\x.txt", std::nullopt},
        {L"\\\\server\\share\\..\\x", std::nullopt},
        {L"f.txt:stream", std::nullopt},
        {std::wstring(L"nul\0byte", 8), std::nullopt},
        {L"bell\a", std::nullopt},
        {L"", std::nullopt},
        {L"/", std::nullopt},
        {L"./.", std::nullopt},
    };
    // The Windows rules are passed explicitly, so the rows with colons are refused on a POSIX
    // build too.
    for (const Case& c : cases)
        EXPECT_EQ(splitReceivedName(c.name, NameRules::Windows), c.expected)
            << std::string(c.name.begin(), c.name.end());
}

// ":" means something only to Windows file systems; elsewhere it is part of a plain name.
TEST(ReceivedName, ColonsAreRefusedOnlyUnderWindowsRules) {
    using Parts = std::vector<std::wstring>;
    struct Case {
        std::wstring name;
        std::optional<Parts> posix;
        std::optional<Parts> windows;
    };
    // The last two rows fail under both sets of rules, one for its ".." parts and the other for
    // the tab, so the colon is the only difference shown here.
    const std::vector<Case> cases = {
        {L"12:00.log", Parts{L"12:00.log"}, std::nullopt},
        {L"logs/12:00.log", Parts{L"logs", L"12:00.log"}, std::nullopt},
        {L"C:/x.txt", Parts{L"C:", L"x.txt"}, std::nullopt},
        {L"f.txt:stream", Parts{L"f.txt:stream"}, std::nullopt},
        {L"a:/../../x", std::nullopt, std::nullopt},
        {L"tab\t:", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(splitReceivedName(c.name, NameRules::Posix), c.posix);
        EXPECT_EQ(splitReceivedName(c.name, NameRules::Windows), c.windows);
    }
    EXPECT_EQ(nativeNameRules, NameRules::Posix) << "this build runs on a POSIX file system";
}

TEST(ReceivedName, WritesNeverFollowLinks) {
    TempDir dest, outside;
    fs::create_symlink(outside.path(""), dest.path("link"));
    // The target of this link does not exist. An open that followed the link and created the file
    // would make it appear in the outside folder, where the last check looks.
    fs::create_symlink(outside.path("target.txt"), dest.path("file-link"));
    EXPECT_EQ(openBeneath(dest.widePath(""), {L"link", L"x.txt"}, true), -1);
    EXPECT_EQ(openBeneath(dest.widePath(""), {L"file-link"}, true), -1);
    // With no link in the way, the same kind of call creates the missing folders and returns a
    // descriptor that the caller has to close.
    const int fd = openBeneath(dest.widePath(""), {L"new", L"deeper", L"ok.txt"}, true);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(fs::exists(dest.path("new/deeper/ok.txt")));
    EXPECT_TRUE(filesBelow(outside.path("")).empty());
}

// A receiver whose sender offers `names`, each file served by a peer with its name as content.
class HostileSender : public task_testing::TaskTest {
protected:
    // Runs one whole download of the offered names into the folder and returns the names the task
    // refused. Tests set options.keep and options.hidden before calling it, since the task gets
    // the fixture's options by address.
    std::vector<std::wstring> receive(const std::vector<std::string>& names, const std::string& folder) {
        // The body is the request path without its slash. File number i is offered as "/i", so its
        // content is its index in names: reading "3" shows that the fourth offered file was
        // written there.
        testing_http::Server peer([&](const testing_http::Request& request) {
            return testing_http::Reply{200, {}, request.target.substr(1)};
        });
        Json::Value offered;
        offered["state"] = "transfer";
        for (size_t i = 0; i < names.size(); ++i) {
            Json::Value file;
            file["name"] = names[i];
            file["url"] = peer.url("/" + std::to_string(i));
            // Has to equal the length of the body the peer sends: 1 for index 7, 2 for index 10.
            file["size"] = static_cast<Json::UInt64>(std::to_string(i).size());
            offered["file"].append(file);
        }
        service.server.offerKey("111111");
        service.server.inTurn("/transfer/recv", {answer(200, task_testing::compact(offered))},
                              answer(200, R"({"state":"fail"})"));
        DownloadTask task(L"111111", std::wstring(folder.begin(), folder.end()));
        task.setAuthToken(&record);
        task.setOptions(&options);
        task.start();
        // The result is read only after the task has ended, and the local peer has to stay alive
        // until then to serve the files.
        task.wait();
        // any_cast needs exactly the stored type; another one, even a convertible one, throws.
        return boost::any_cast<std::vector<std::wstring>>(task.getResult(DownloadTask::ResultRefusedNames));
    }
};

TEST_F(HostileSender, NamesThatTryToLeaveTheDestinationWriteNothingOutsideIt) {
    const std::vector<std::string> hostile = {"../escaped.txt",
                                              "a/../../escaped.txt",
                                              "..\\escaped.txt",
                                              "C:/escaped.txt",
                                              "C:escaped.txt",
                                              "\\\\?\\C:\\escaped.txt",
                                              std::string("nul\0.txt", 8),
                                              "ctrl\x1b.txt",
                                              "link/escaped.txt",
                                              ""};
    // Each name gets a fresh root, so nothing written for one name can hide or cause a result for
    // the next.
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        TempDir root;
        const std::string dest = root.path("dest");
        fs::create_directories(dest);
        fs::create_directories(root.path("outside"));
        // Makes "link/escaped.txt" a real way out: the name itself is well formed, so it has to be
        // stopped when the file is opened.
        fs::create_symlink(root.path("outside"), dest + "/link");
        // A plain file first, so the pass shows the hostile one is what stops it.
        const auto refused = receive({"first.txt", name}, dest);
        EXPECT_EQ(readFile(dest + "/first.txt"), "0");
        EXPECT_TRUE(filesBelow(root.path("outside")).empty());
        // Walks the root and not only the outside folder, because "../escaped.txt" would land
        // beside dest. Whatever is found must start with the path of dest or be the outside folder
        // itself.
        for (const auto& entry : fs::recursive_directory_iterator(root.path(""))) {
            EXPECT_TRUE(entry.path().string().rfind(dest, 0) == 0 || entry.path() == root.path("outside"))
                << entry.path();
        }
        // Only names that fail to split must be reported. The linked one splits without trouble,
        // and a name such as "C:/escaped.txt" is plain where colons are allowed, so it may arrive
        // inside dest.
        if (name != "link/escaped.txt" && !splitReceivedName(fromUtf8(name))) {
            EXPECT_EQ(refused.size(), 1u);
        }
    }
}

TEST_F(HostileSender, ARefusedNameIsSkippedTheOthersArriveAndTheTransferEndsAsFailed) {
    TempDir dest;
    const auto refused = receive({"first.txt", "../x.txt", "12:00.log", "last.txt"}, dest.path(""));
    EXPECT_EQ(refused, std::vector<std::wstring>{L"../x.txt"});
    EXPECT_EQ(filesBelow(dest.path("")), (std::set<std::string>{"first.txt", "12:00.log", "last.txt"}));
    // A refused name still uses up its index. "../x.txt" was number 1, so the two files after it
    // hold 2 and 3.
    EXPECT_EQ(readFile(dest.path("12:00.log")), "2");
    EXPECT_EQ(readFile(dest.path("last.txt")), "3");
    std::vector<std::string> words;
    // Collects the state field of each request the receiver sent, in order, to see how it ended
    // the transfer.
    for (const RecordedRequest& request : service.server.requestsTo("/transfer/recv"))
        words.push_back(task_testing::parse(request.body)["state"].asString());
    EXPECT_EQ(words, (std::vector<std::string>{"transfer", "fail"}))
        << "the receiver ends the transfer once the rest is here, instead of asking for passes";
}

// Received into a home folder, a hidden first component would let a sender plant keys or
// settings; deeper ones are ordinary parts of a project.
TEST_F(HostileSender, HiddenTopLevelNamesAreRefusedUnlessTheReceiverAllowsThem) {
    // "./.bashrc" and the name with backslashes begin with a dot only once the "." part or the
    // leading separator is gone, so a look at the first character alone would miss them.
    // "..hidden" counts as hidden, not as a step to the parent folder.
    const std::vector<std::string> offered = {"first.txt",         ".ssh/authorized_keys",
                                              "./.bashrc",         "\\.config\\autostart\\x.desktop",
                                              "project/.git/HEAD", "..hidden",
                                              "last.txt"};
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        TempDir home;
        options.hidden = allowed;
        const auto refused = receive(offered, home.path(""));
        std::set<std::string> written = {"first.txt", "project/.git/HEAD", "last.txt"};
        if (allowed) {
            EXPECT_TRUE(refused.empty());
            // The names are written in their split form: "./.bashrc" becomes ".bashrc", and
            // backslashes become folders on this system too.
            written.insert({".ssh/authorized_keys", ".bashrc", ".config/autostart/x.desktop", "..hidden"});
        } else {
            // Refused names are reported as they were offered, not cleaned up, and in the order of
            // the offer.
            EXPECT_EQ(refused, (std::vector<std::wstring>{L".ssh/authorized_keys", L"./.bashrc",
                                                          L"\\.config\\autostart\\x.desktop", L"..hidden"}));
        }
        EXPECT_EQ(filesBelow(home.path("")), written);
        EXPECT_EQ(readFile(home.path("project/.git/HEAD")), "4");
        EXPECT_EQ(readFile(home.path("last.txt")), "6");
    }
    // Allowing hidden names does not lift the other rules: a name that climbs out stays unsafe.
    EXPECT_EQ(receivedNameRefusal(L"../x", true), NameRefusal::Unsafe);
    // The leading slash is skipped, so ".x" is the first part and decides. In "a/.x" the dot comes
    // deeper and does not count.
    EXPECT_EQ(receivedNameRefusal(L"/.x/y", false), NameRefusal::Hidden);
    EXPECT_EQ(receivedNameRefusal(L"a/.x", false), NameRefusal::None);
}

TEST_F(HostileSender, CollidingNamesGetCountersUnlessOverwritingIsAllowed) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        std::string offered;
        // When true, an existing file is kept and the new one gets a counter; when false, the
        // existing file is written over.
        bool keep;
        std::string written;
    };
    // The plain name and counters 1 to 99 make 100 existing files, so no counter up to 99 is free.
    std::vector<std::string> ninetyNine = {"photo.jpg"};
    for (int n = 1; n <= 99; ++n)
        ninetyNine.push_back("photo(" + std::to_string(n) + ").jpg");
    // The counter goes before the extension of the last part: "a/b.txt" becomes "a/b(1).txt" and
    // "dir.d" becomes "dir(1).d". Without an extension it goes at the end.
    const std::vector<Case> cases = {
        {"next free counter", {"photo.jpg", "photo(1).jpg"}, "photo.jpg", true, "photo(2).jpg"},
        {"overwrite allowed", {"photo.jpg"}, "photo.jpg", false, "photo.jpg"},
        {"no extension", {"report"}, "report", true, "report(1)"},
        {"inside a sub-folder", {"a/b.txt"}, "a/b.txt", true, "a/b(1).txt"},
        {"a folder of that name counts too", {"dir.d/x"}, "dir.d", true, "dir(1).d"},
        {"all 99 taken: the last is written over", ninetyNine, "photo.jpg", true, "photo(99).jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dest;
        for (const std::string& name : c.existing) {
            // Creates the parent folders first. For "dir.d/x" this makes dir.d a folder, which
            // then occupies the offered name.
            fs::create_directories(fs::path(dest.path(name)).parent_path());
            writeFile(dest.path(name), "old");
        }
        options.keep = c.keep;
        receive({c.offered}, dest.path(""));
        // Existing files hold "old" and the single offered file holds "0", so the content shows
        // which path was written.
        EXPECT_EQ(readFile(dest.path(c.written)), "0");
    }
}

// Allowing overwriting covers files that were there before the transfer, not those of the same
// transfer: the second same.txt gets a counter with either setting, or it would replace the first.
TEST_F(HostileSender, TwoFilesOfOneNameNeverShareAPath) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        TempDir dest;
        options.keep = keep;
        receive({"same.txt", "same.txt"}, dest.path(""));
        EXPECT_EQ(readFile(dest.path("same.txt")), "0");
        EXPECT_EQ(readFile(dest.path("same(1).txt")), "1");
    }
    // With every counter up to 99 on disk, the first takes (99) and the second must not.
    TempDir dest;
    options.keep = true;
    writeFile(dest.path("same.txt"), "old");
    for (int n = 1; n <= 99; ++n)
        writeFile(dest.path("same(" + std::to_string(n) + ").txt"), "old");
    // The first file falls back to writing over (99). That path now belongs to this transfer, so
    // the second goes on to (100), beyond the usual last counter.
    receive({"same.txt", "same.txt"}, dest.path(""));
    EXPECT_EQ(readFile(dest.path("same(99).txt")), "0");
    EXPECT_EQ(readFile(dest.path("same(100).txt")), "1");
}

TEST(FolderScan, NamesStartAtTheChosenFolderAndLinksDoNotLoop) {
    TempDir root;
    fs::create_directories(root.path("odd parent ü/holiday/day1"));
    fs::create_directories(root.path("odd parent ü/holiday/empty"));
    writeFile(root.path("odd parent ü/holiday/day1/img.png"), "i");
    writeFile(root.path("odd parent ü/holiday/top.txt"), "t");
    // This link leads back to its own ancestor. A walk that followed it would list the same files
    // again under day1/loop, level after level.
    fs::create_directory_symlink(root.path("odd parent ü/holiday"),
                                 root.path("odd parent ü/holiday/day1/loop"));
    writeFile(root.path("single.txt"), "s");
    fs::create_directories(root.path("nothing"));

    // The folder name is not ASCII, so it has to be decoded from UTF-8; widening it byte by byte
    // would give a path that does not match.
    const std::wstring base = fromUtf8(root.path("odd parent ü"));
    const auto found = scanPaths({base + L"/holiday/", root.widePath("single.txt"), root.widePath("nothing"),
                                  root.widePath("missing.bin")});
    std::set<std::wstring> names;
    for (const ScannedFile& file : found)
        names.insert(file.name + L" <- " + file.path);
    // Names start at the chosen folder even when it was given with a trailing slash. The folders
    // without files add nothing, while the missing path is still listed under its own file name.
    EXPECT_EQ(names, (std::set<std::wstring>{
                         L"holiday/day1/img.png <- " + base + L"/holiday/day1/img.png",
                         L"holiday/top.txt <- " + base + L"/holiday/top.txt",
                         L"single.txt <- " + root.widePath("single.txt"),
                         L"missing.bin <- " + root.widePath("missing.bin"),
                     }));
}

// Holds the process to the descriptors it has open now plus `spare` more (by number).
class DescriptorLimit {
public:
    explicit DescriptorLimit(int spare) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        // open returns the lowest free number, and the limit is one more than the highest number
        // allowed. If 10 is free and spare is 3, the limit becomes 13: numbers 10 to 12 can still
        // be opened, and the next open fails.
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        // Copies the saved limits and lowers only the soft one. The hard limit stays, so the
        // destructor can raise the soft one again without special rights.
        rlimit limited = saved_;
        limited.rlim_cur = static_cast<rlim_t>(lowestFree + spare);
        setrlimit(RLIMIT_NOFILE, &limited);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST(FolderScan, WhatCannotBeReadIsNamedAndTheWalkGoesOn) {
    TempDir root;
    // One file at every level of a chain deeper than the descriptors left below.
    std::string level = root.path("chosen");
    std::set<std::wstring> expected;
    // Builds chosen/f0, chosen/d/f1, chosen/d/d/f2 and so on down to f11, twelve nested folders in
    // all.
    for (int depth = 0; depth < 12; ++depth) {
        fs::create_directories(level);
        writeFile(level + "/f" + std::to_string(depth), "x");
        // Taken relative to root, so the expected names begin with "chosen", as the scan reports
        // them.
        expected.insert(fromUtf8(fs::relative(level + "/f" + std::to_string(depth), root.path("")).string()));
        level += "/d";
    }
    // A link to nothing and a pipe are the two entries that cannot be read. Both sit near the top,
    // so a walk that stopped at them could lose the deeper files.
    fs::create_symlink(root.path("nowhere"), root.path("chosen/dangling"));
    ASSERT_EQ(::mkfifo(root.path("chosen/d/pipe").c_str(), 0600), 0); // reading it would block

    std::vector<std::wstring> unreadable;
    std::vector<ScannedFile> found;
    {
        DescriptorLimit limit(3); // a walk that keeps every level open runs out
        // The limit ends with this block, so the checks below run with the normal number of
        // descriptors again.
        found = scanPaths({root.widePath("chosen")}, &unreadable);
    }
    std::set<std::wstring> names;
    for (const ScannedFile& file : found)
        names.insert(file.name);
    EXPECT_EQ(names, expected) << "nothing after a failure is dropped";
    // Unreadable entries are reported by full path, not by the name relative to the chosen folder.
    // Comparing sets leaves their order open.
    EXPECT_EQ(std::set<std::wstring>(unreadable.begin(), unreadable.end()),
              (std::set<std::wstring>{root.widePath("chosen/dangling"), root.widePath("chosen/d/pipe")}));

    // A chosen folder that cannot be opened at all is named, not silently empty.
    std::vector<std::wstring> none;
    {
        // With 0 to spare the limit equals the lowest free number, so even the chosen folder
        // cannot be opened.
        DescriptorLimit limit(0);
        found = scanPaths({root.widePath("chosen")}, &none);
    }
    // The second scan replaced the earlier result, so an empty list here comes from this scan
    // alone.
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(none, std::vector<std::wstring>{root.widePath("chosen")});
}

} // namespace
