// trivane-cli's session and command line end to end: signing out, and the usage errors.
#include "support/harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace e2e;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// Signs in and runs an account command first, so that its failure after the logout can be put down
// to the ended session.
TEST(CliSession, LogoutEndsTheSessionAndTheAccountCommandsAskForALogin) {
    TempFolder folder;
    Service service;
    Client client(service, folder.path / "home");
    ASSERT_EQ(client.runWithPassword({"register", "ann@example.org"}, "a long password").status, 0);
    ASSERT_EQ(client.runWithPassword({"login", "ann@example.org"}, "a long password").status, 0);
    ASSERT_EQ(client.run({"devices"}).status, 0);
    // Read before the logout, to compare with what the device file says afterwards.
    const std::string deviceId = client.deviceId();

    const auto out = client.run({"logout"});
    EXPECT_EQ(out.status, 0) << out.errors;
    EXPECT_EQ(out.lines, std::vector<std::string>{"signed out"});
    EXPECT_EQ(out.errors, "") << "the service was told";
    // The file outlives the logout because it also holds the device's identity. Just the user's
    // part, token and user id, has to be gone from it.
    const std::string kept = readFile(client.home() / "trivane" / "device.json");
    EXPECT_FALSE(contains(kept, "user_token"));
    EXPECT_FALSE(contains(kept, "ann@example.org"));
    EXPECT_EQ(client.deviceId(), deviceId) << "the device itself stays registered";

    // Without a session the command fails with status 1, not the 2 of a usage error, and names the
    // command that helps.
    const auto listed = client.run({"devices"});
    EXPECT_EQ(listed.status, 1);
    EXPECT_TRUE(contains(listed.errors, "trivane-cli login")) << listed.errors;
}

// Whatever is wrong with the command line: status 2, a hint, and no request made.
TEST(CliSession, UsageErrorsExitWithStatusTwo) {
    TempFolder folder;
    // The service is up, so a failure cannot come from an unreachable server.
    Service service;
    Client client(service, folder.path / "home");
    // Covers an unknown command, missing arguments, an option without its value, an unknown option
    // and a missing destination.
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},
        {"receive"},
        {"receive", "123456", "--to"},
        {"send"},
        {"send", "--no-such-option", "a.txt"},
        {"login"},
        {"get", "some-device", "a.txt"}, // no --to and no shared folder
    };
    for (const auto& arguments : cases) {
        // Every case runs in the same loop, so each message carries the command line it belongs
        // to.
        const std::string shown = ::testing::PrintToString(arguments);
        const auto out = client.run(arguments, 60s);
        EXPECT_EQ(out.status, 2) << shown << ": " << out.errors;
        // The hint goes to the error stream. Standard output must stay empty, so that a script
        // reading it gets nothing.
        EXPECT_TRUE(contains(out.errors, "trivane-cli")) << shown << ": " << out.errors;
        EXPECT_TRUE(out.lines.empty()) << shown;
    }
}
