/*
 * Checks a saved list of file names and their paths, which is found again only for the same key
 * and destination. One test goes through save, load and remove; the other writes the file by hand,
 * to show that load checks the paths it reads.
 */
#include "ResumeJournal.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace trivane::cli;

namespace {
struct TempFolder {
    TempFolder() {
        char pattern[] = "/tmp/cli-journal-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};
} // namespace

TEST(ResumeJournal, KeepsTheListPerKeyAndDestination) {
    TempFolder folder;
    // The second entry's path differs from its name and the third has non-ASCII letters; both must
    // survive the round trip.
    const std::vector<JournalEntry> entries = {
        {L"dir/big.bin", L"dir/big.bin"}, {L"a.txt", L"a(1).txt"}, {L"ünï/x", L"ünï/x"}};
    ResumeJournal journal(folder.path, L"123456", L"/in");
    EXPECT_TRUE(journal.load().empty());
    journal.save(entries);
    EXPECT_EQ(journal.load(), entries);
    EXPECT_TRUE(ResumeJournal(folder.path, L"654321", L"/in").load().empty());
    EXPECT_TRUE(ResumeJournal(folder.path, L"123456", L"/elsewhere").load().empty());
    journal.remove();
    EXPECT_TRUE(journal.load().empty());
}

TEST(ResumeJournal, RefusesPathsThatLeaveTheDestination) {
    TempFolder folder;
    ResumeJournal journal(folder.path, L"k", L"/in");
    // a/../../x goes down one folder and up two, so it ends above the destination.
    for (const char* path : {"../x", "a/../../x", "C:/x", "", "a\\..\\..\\x"}) {
        std::ofstream(journal.path()) << R"({"destination": "/in", "files": [{"name": "x", "path": ")"
                                      << std::string(path) << R"("}]})";
        EXPECT_TRUE(journal.load().empty()) << path;
    }
    // A leading or doubled slash is cleaned up instead of refused: /a//b becomes a/b, relative to
    // the destination.
    std::ofstream(journal.path()) << R"({"destination": "/in", "files": [{"name": "x", "path": "/a//b"}]})";
    EXPECT_EQ(journal.load(), (std::vector<JournalEntry>{{L"x", L"a/b"}}));
}
