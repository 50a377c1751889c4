/*
 * Checks the store that keeps device credentials and user sessions in one JSON file, with one
 * record for each service address. Records are saved and read back through the same object; a
 * later save for an address replaces its record and leaves the others alone. Unusable content
 * counts as no credentials, while a failed write throws.
 */
#include "CredentialFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace trivane::cli;

namespace {
struct TempFolder {
    TempFolder() {
        char pattern[] = "/tmp/cli-credentials-XXXXXX";
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// The mask drops the file type bits: a regular file's 0100600 becomes 0600.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat facts {};
    ::stat(path.c_str(), &facts);
    return facts.st_mode & 0777;
}
} // namespace

TEST(CredentialFile, KeepsOneRecordPerServiceReadableOnlyByTheUser) {
    TempFolder folder;
    // Neither new nor trivane exists yet, so the first save has to create both folders.
    const auto configFolder = folder.path / "new" / "trivane";
    CredentialFile file(credentialFileBeside(configFolder / "cli.conf"));
    EXPECT_EQ(file.path(), configFolder / "device.json");
    EXPECT_EQ(file.load("https://a/api/v1/"), DeviceCredentials{});

    file.save("https://a/api/v1/", {"dev-a", "pw-a", "", ""});
    file.save("https://b/api/v1/", {"dev-b", "pw-b", "", ""});
    file.save("https://a/api/v1/", {"dev-a2", "pw-a2", "", ""});
    EXPECT_EQ(file.load("https://a/api/v1/"), (DeviceCredentials{"dev-a2", "pw-a2", "", ""}));
    EXPECT_EQ(file.load("https://b/api/v1/"), (DeviceCredentials{"dev-b", "pw-b", "", ""}));
    // A signed-in user's session goes with the device; a half session is not kept.
    file.save("https://b/api/v1/", {"dev-b", "pw-b", "alice", "token-1"});
    EXPECT_EQ(file.load("https://b/api/v1/"), (DeviceCredentials{"dev-b", "pw-b", "alice", "token-1"}));
    // A user without a token is half a session: both come back empty, while the device and its
    // password stay.
    file.save("https://b/api/v1/", {"dev-b", "pw-b", "alice", ""});
    EXPECT_EQ(file.load("https://b/api/v1/"), (DeviceCredentials{"dev-b", "pw-b", "", ""}));
    EXPECT_EQ(modeOf(file.path()), 0600u);
    EXPECT_EQ(modeOf(configFolder), 0700u);
    // Nothing but the file itself is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(configFolder), {}), 1);
}

TEST(CredentialFile, DamagedOrForeignContentGivesNoCredentials) {
    TempFolder folder;
    CredentialFile file(folder.path / "device.json");
    for (const char* content : {"not json", "[1,2]", R"({"https://a/api/v1/": {"device_id": 7}})",
                                R"({"https://a/api/v1/": "x"})"}) {
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before load reads it. Opening it also empties the file of the previous case.
        std::ofstream(file.path()) << content;
        EXPECT_EQ(file.load("https://a/api/v1/"), DeviceCredentials{}) << content;
    }
    // A damaged file is replaced by a sound one on the next save.
    file.save("https://a/api/v1/", {"d", "p", "", ""});
    EXPECT_EQ(file.load("https://a/api/v1/"), (DeviceCredentials{"d", "p", "", ""}));
}

TEST(CredentialFile, UnwritableFolderIsReported) {
    // No folder can be made under /proc, even by root, so the save fails whoever runs the test.
    CredentialFile file("/proc/trivane-no-such-folder/device.json");
    EXPECT_THROW(file.save("https://a/api/v1/", {"d", "p", "", ""}), std::runtime_error);
}
