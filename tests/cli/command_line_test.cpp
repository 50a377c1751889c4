/*
 * Pins down how a list of command-line words becomes a CommandLine value, and which lists are
 * refused with UsageError. The tests pass their words through the local parse helper and read back
 * the fields that the chosen command fills in. Accepted forms are checked field by field; refused
 * forms sit in tables of word lists that share one assertion.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

using namespace trivane::cli;
using Command = CommandLine::Command;

namespace {
// Taken by value so a test can write the words as a braced list. The list starts at the first
// option or command and holds no program name.
CommandLine parse(std::vector<std::string> words) {
    return parseCommandLine(words);
}
} // namespace

TEST(CommandLine, GlobalOptionsComeBeforeTheCommand) {
    // Both ways to give a value are covered: as the next word (--server) and joined by an equals
    // sign (--ca-file=). The first word that is neither an option nor an option's value, here
    // delete, is the command.
    const auto line = parse({"--server", "127.0.0.1:4433", "--ca-file=/ca.pem", "--api-key", "k", "--config",
                             "/c.conf", "delete", "123456"});
    EXPECT_EQ(line.server, "127.0.0.1:4433");
    EXPECT_EQ(line.caFile, "/ca.pem");
    EXPECT_EQ(line.apiKey, "k");
    EXPECT_EQ(line.configFile, "/c.conf");
    EXPECT_EQ(line.command, Command::Delete);
    EXPECT_EQ(line.key, "123456");
}

TEST(CommandLine, ParsesEachCommand) {
    // Options and paths may be mixed: --json stands between the two paths, yet paths holds just a
    // and "b c", in order.
    auto send = parse({"send", "--link", "--short-key", "a", "--json", "b c"});
    EXPECT_EQ(send.command, Command::Send);
    EXPECT_TRUE(send.link);
    EXPECT_FALSE(send.secure);
    // A stored upload's key lives a day: secure unless a short one is asked for.
    EXPECT_TRUE(parse({"send", "--link", "a"}).secure);
    // Without --link the default is the other way round: secure stays false although no
    // --short-key was given.
    EXPECT_FALSE(parse({"send", "a"}).secure);
    // The two options contradict each other, so the pair is an error rather than the last one
    // winning.
    EXPECT_THROW(parse({"send", "--short-key", "--secure", "a"}), UsageError);
    EXPECT_TRUE(send.json);
    EXPECT_EQ(send.paths, (std::vector<std::string>{"a", "b c"}));

    auto receive = parse({"receive", "123456", "--to", "/in", "--overwrite"});
    EXPECT_EQ(receive.command, Command::Receive);
    EXPECT_EQ(receive.key, "123456");
    EXPECT_EQ(receive.destination, "/in");
    EXPECT_TRUE(receive.overwrite);
    EXPECT_FALSE(receive.json);
    // Checked for presence, not against an empty string, so a caller can tell a missing --to from
    // a given folder.
    EXPECT_FALSE(parse({"receive", "1"}).destination);

    auto push = parse({"push", "123456", "device-7"});
    EXPECT_EQ(push.command, Command::Push);
    EXPECT_EQ(push.deviceId, "device-7");

    // An empty command line asks for help instead of failing.
    EXPECT_EQ(parse({}).command, Command::Help);
    EXPECT_EQ(parse({"--help"}).command, Command::Help);
    EXPECT_EQ(parse({"--server", "x", "help"}).command, Command::Help);
}

TEST(CommandLine, RefusesWhatItCannotTake) {
    const std::vector<std::vector<std::string>> bad = {
        {"fetch"},                      // unknown command
        {"send"},                       // nothing to send
        {"send", "--bogus", "a"},       // unknown option
        {"receive"},                    // no key
        {"receive", "1", "2"},          // two keys
        {"receive", "", "--to", "x"},   // empty key
        {"receive", "1", "--to"},       // --to without a folder
        {"push", "1"},                  // no device
        {"delete"},                     // no key
        {"--server"},                   // global option without value
        {"--verbose", "send", "a"},     // unknown global option
        {"send", "a", "--server", "x"}, // global option after the command
    };
    for (const auto& words : bad)
        EXPECT_THROW(parse(words), UsageError) << ::testing::PrintToString(words);
}

TEST(CommandLine, ParsesTheAccountAndMyDeviceCommands) {
    auto login = parse({"login", "alice", "--password-fd", "3"});
    EXPECT_EQ(login.command, Command::Login);
    EXPECT_EQ(login.userId, "alice");
    // The word "3" is turned into a number; a negative one is among the refused cases below.
    EXPECT_EQ(login.passwordFd, 3);
    auto signup = parse({"register", "bob", "--name", "Bob B"});
    EXPECT_EQ(signup.command, Command::Register);
    EXPECT_EQ(signup.userName, "Bob B");
    EXPECT_FALSE(signup.passwordFd) << "asked on the terminal";

    auto list = parse({"ls", "dev-2"});
    EXPECT_EQ(list.command, Command::List);
    // Without a folder word the listing starts at the root.
    EXPECT_EQ(list.remoteFolder, "/");
    EXPECT_EQ(parse({"ls", "dev-2", "/docs", "--refresh"}).remoteFolder, "/docs");

    // The first word after put is the device and the words after it are paths, so dev-2 must not
    // turn up in paths.
    auto put = parse({"put", "dev-2", "a", "b", "--to", "/inbox"});
    EXPECT_EQ(put.command, Command::Put);
    EXPECT_EQ(put.deviceId, "dev-2");
    EXPECT_EQ(put.paths, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(put.destination, "/inbox");
    EXPECT_EQ(parse({"get", "dev-2", "/a.txt"}).command, Command::Get);
    EXPECT_TRUE(parse({"nearby", "--publish"}).publish);
    EXPECT_EQ(parse({"listen", "--shared", "/srv"}).sharedDir, "/srv");
    EXPECT_EQ(parse({"devices", "--json"}).command, Command::Devices);

    const std::vector<std::vector<std::string>> bad = {
        {"login"},                    // no user
        {"login", "alice", "secret"}, // a password on the command line is refused
        {"login", "alice", "--password", "x"},
        {"register", "bob", "--password-fd", "-1"},
        {"ls"},
        {"ls", "", "/"},
        {"put", "dev-2"}, // nothing to send
        {"get", "dev-2", "/a", "--to"},
        {"nearby", "--publish", "--close"},
        {"logout", "now"},
    };
    // The first word and the word count are enough to tell these rows apart in a failure message.
    // Reading words[0] needs at least one word in each list.
    for (const auto& words : bad)
        EXPECT_THROW(parse(words), UsageError) << words[0] << " " << words.size();
}
