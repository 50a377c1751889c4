// Whole transfers between two trivane-cli processes through the reference service.
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

using namespace e2e;

namespace {

// Runs a sender and a receiver as separate processes against a service started for the test, then
// checks exit statuses, printed events and the files that arrived. Nearly all paths lie in one
// temporary folder, with a home folder for each client so that the two act as different devices. A
// test calls startService first, because the service and client pointers are null until then. In a
// direct transfer the sender runs in the background until its key event appears, the receiver uses
// that key, and the sender's exit is awaited last.
class Transfers : public ::testing::Test {
protected:
    void startService(std::vector<std::string> options = {}) {
        service = std::make_unique<Service>(options);
        sender = std::make_unique<Client>(*service, folder.path / "sender-home");
        receiver = std::make_unique<Client>(*service, folder.path / "receiver-home");
    }

    // Starts a send and returns it with its key.
    std::pair<std::unique_ptr<Process>, std::string> startSend(std::vector<std::string> arguments) {
        // The command and --json go in front, so callers pass just paths. Without --json there
        // would be no key event for waitForEvent to find.
        arguments.insert(arguments.begin(), {"send", "--json"});
        auto process = sender->start(arguments);
        const auto key = waitForEvent(*process, "key", 60s);
        // EXPECT, not ASSERT, because GoogleTest's fatal assertions work only in functions
        // returning void. With no key the caller gets an empty string and its test goes on,
        // already marked as failed.
        EXPECT_TRUE(key) << process->errorText();
        return {std::move(process), key ? (*key)["key"].asString() : ""};
    }

    // A sendStatus of -1 means the sender had not ended within its 60 s, which differs from both
    // the 0 and the 1 that tests expect.
    struct Both {
        int sendStatus = -1;
        Client::Result received;
        std::vector<std::string> sendLines;
    };

    // The order matters: the sender must still be running while the receiver fetches from it, so
    // the receiver runs to its end first and only then is the sender waited for.
    Both sendAndReceive(const std::vector<std::string>& paths, const fs::path& destination,
                        std::vector<std::string> receiveOptions = {}) {
        auto [sending, key] = startSend(paths);
        Both both;
        std::vector<std::string> arguments = {"receive", key, "--to", destination.string(), "--json"};
        arguments.insert(arguments.end(), receiveOptions.begin(), receiveOptions.end());
        both.received = receiver->run(arguments);
        both.sendStatus = sending->wait(60s).value_or(-1);
        // Drained after the exit and before the lines are taken, since modeSeen looks at the last
        // progress event the sender printed.
        sending->drain();
        both.sendLines = sending->outputLines();
        return both;
    }

    // A folder with nested sub-folders.
    fs::path makeFolder(const std::string& name) {
        // Four files on different levels, one of them 300000 bytes long. EachMode checks for
        // exactly four files in the end event, so a file added here changes that number too.
        const fs::path root = folder.path / "source" / name;
        writeFile(root / "top.txt", "top level\n");
        writeFile(root / "a" / "b" / "c" / "deep.bin", randomBytes(300000, 1));
        writeFile(root / "a" / "small.txt", "small");
        writeFile(root / "a" / "b" / "notes.md", "# notes\n");
        return root;
    }

    // Declared first and so destroyed last: the clients go, then the service, and only then the
    // folder that holds the clients' homes.
    TempFolder folder;
    std::unique_ptr<Service> service;
    std::unique_ptr<Client> sender, receiver;
};

// Children started while one lives may write no file past `bytes`; the first
// write past it gets them SIGXFSZ, which ends them on the spot (no core file).
class ChildFileSizeLimit {
public:
    // Resource limits are inherited by child processes, but they also bind this process, so the
    // test itself must not write a larger file while the object lives. The old values are read
    // into the members before anything is lowered.
    explicit ChildFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &size_);
        ::getrlimit(RLIMIT_CORE, &core_);
        // Only the soft limits are lowered. The hard ones stay as they were, because an
        // unprivileged process could not raise them again in the destructor.
        const rlimit size{bytes, size_.rlim_max}, core{0, core_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::setrlimit(RLIMIT_CORE, &core);
    }
    // This restores the limits of the test process alone; a child already started keeps the
    // lowered ones for its whole life.
    ~ChildFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &size_);
        ::setrlimit(RLIMIT_CORE, &core_);
    }
    // A copy would restore the limits when it is destroyed, perhaps while the original is still
    // meant to hold them down.
    ChildFileSizeLimit(const ChildFileSizeLimit&) = delete;
    ChildFileSizeLimit& operator=(const ChildFileSizeLimit&) = delete;

private:
    rlimit size_{}, core_{};
};

// Takes the mode from the last progress event, so the route in use at the end counts. Without
// progress events it returns an empty string, which matches no expected mode.
std::string modeSeen(const std::vector<std::string>& lines) {
    const auto progress = events(lines, "progress");
    return progress.empty() ? "" : progress.back()["mode"].asString();
}

// The service's route choice and what each side must then see.
struct ModeCase {
    // The service names the passive side, and the other side must then report active:
    // "receiver-passive" gives active for the sender and passive for the receiver. With "relay"
    // both report relay.
    const char* serviceMode;
    const char* senderMode;
    const char* receiverMode;
};

class EachMode : public Transfers, public ::testing::WithParamInterface<ModeCase> {};

} // namespace

TEST_P(EachMode, NestedFolderArrivesByteIdentical) {
    startService({"--mode", GetParam().serviceMode});
    const fs::path sent = makeFolder("holiday");
    const auto both = sendAndReceive({sent.string()}, folder.path / "in");
    ASSERT_EQ(both.received.status, 0) << both.received.errors;
    ASSERT_EQ(both.sendStatus, 0);
    // The chosen folder is itself recreated under the destination, hence in/holiday and not its
    // contents directly in "in".
    EXPECT_EQ(treeDifference(sent, folder.path / "in" / "holiday"), "");
    EXPECT_EQ(modeSeen(both.sendLines), GetParam().senderMode);
    EXPECT_EQ(modeSeen(both.received.lines), GetParam().receiverMode);
    const auto end = events(both.received.lines, "end");
    // Fatal, because the next lines index the first element.
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0]["result"], "success");
    EXPECT_EQ(end[0]["files"].asUInt(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Modes, EachMode,
                         ::testing::Values(ModeCase{"receiver-passive", "active", "passive"},
                                           ModeCase{"sender-passive", "passive", "active"},
                                           ModeCase{"relay", "relay", "relay"}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "receiver-passive" becomes "receiverpassive".
                             std::string name = info.param.serviceMode;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// The names mix spaces with characters of two, three and four UTF-8 bytes (é, 日, 🎉), in folders as
// well as in files.
TEST_F(Transfers, UnicodeNamesArriveIntact) {
    startService({"--mode", "relay"});
    const fs::path root = folder.path / "source" / "fotos été";
    writeFile(root / "日本" / "写真.bin", randomBytes(5000, 2));
    writeFile(root / "ünï cödé.txt", "unicode\n");
    writeFile(root / "emoji 🎉" / "ok.txt", "ok\n");
    const auto both = sendAndReceive({root.string()}, folder.path / "in");
    ASSERT_EQ(both.received.status, 0) << both.received.errors;
    EXPECT_EQ(both.sendStatus, 0);
    EXPECT_EQ(treeDifference(root, folder.path / "in" / "fotos été"), "");
}

TEST_F(Transfers, ColonNamesArriveAndWhatCannotBeReadIsNamedWhileTheRestIsSent) {
    startService({"--mode", "relay"});
    const fs::path root = folder.path / "source" / "logs";
    writeFile(root / "12:00.log", "noon\n");
    writeFile(root / "sub" / "a.txt", "a\n");
    // A link whose target does not exist: it is listed in the folder but cannot be opened, even by
    // a privileged user, which removing read permission would not ensure.
    fs::create_symlink(folder.path / "nowhere", root / "broken");
    const auto both = sendAndReceive({root.string()}, folder.path / "in");
    ASSERT_EQ(both.received.status, 0) << both.received.errors;
    // The broken link must leave no trace here, while the receiver still ends with 0; only the
    // sender reports the loss, by its status and an event with the local path.
    EXPECT_EQ(listTree(folder.path / "in" / "logs"),
              (std::vector<std::string>{"12:00.log", "sub", "sub/a.txt"}));
    EXPECT_EQ(readFile(folder.path / "in" / "logs" / "12:00.log"), "noon\n");
    EXPECT_EQ(both.sendStatus, 1) << "not everything chosen was sent";
    const auto unreadable = events(both.sendLines, "unreadable");
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0]["path"].asString(), (root / "broken").string());
}

// Run in a home folder with no folder given, a receive must neither write into that folder
// nor let a sender plant a hidden top-level name such as .ssh/authorized_keys.
TEST_F(Transfers, ReceiveWithoutAFolderUsesTheDownloadFolderAndRefusesHiddenTopLevelNames) {
    startService({"--mode", "relay"});
    const fs::path source = folder.path / "source";
    writeFile(source / ".ssh" / "authorized_keys", "ssh-ed25519 AAAA attacker\n");
    writeFile(source / "notes.txt", "notes\n");
    writeFile(source / "project" / ".git" / "HEAD", "ref: refs/heads/main\n");
    // Three separate paths, so .ssh is a top-level name of the transfer, while .git lies one level
    // down inside project. The first must be refused and the second must pass.
    auto [sending, key] = startSend(
        {(source / ".ssh").string(), (source / "notes.txt").string(), (source / "project").string()});
    const fs::path home = folder.path / "home";
    fs::create_directories(home);
    // The setting goes into the client's own home folder, whereas $HOME in it stands for the home
    // passed to startAtHome, so files are expected in home/Incoming.
    writeFile(receiver->home() / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
    const auto receiving = receiver->startAtHome(home, {"receive", key, "--json"});
    const auto status = receiving->wait(120s);
    receiving->drain();
    EXPECT_EQ(status, 1) << "a refused name fails the transfer";
    const auto refused = events(receiving->outputLines(), "refused");
    ASSERT_EQ(refused.size(), 1u) << receiving->errorText();
    EXPECT_EQ(refused[0]["name"].asString(), ".ssh/authorized_keys");
    EXPECT_EQ(refused[0]["reason"].asString(), "hidden");
    // The whole home is listed, not just Incoming, so a file written anywhere else in it would
    // fail the test.
    EXPECT_EQ(listTree(home),
              (std::vector<std::string>{"Incoming", "Incoming/notes.txt", "Incoming/project",
                                        "Incoming/project/.git", "Incoming/project/.git/HEAD"}));
    sending->wait(60s);
}

// An empty file has no content to move, so it arrives only if the receiver creates it from its
// name alone.
TEST_F(Transfers, EmptyFileArrives) {
    startService();
    const fs::path root = folder.path / "source" / "with-empty";
    writeFile(root / "empty.txt", "");
    writeFile(root / "full.txt", "full\n");
    const auto both = sendAndReceive({root.string()}, folder.path / "in");
    ASSERT_EQ(both.received.status, 0) << both.received.errors;
    EXPECT_EQ(both.sendStatus, 0);
    EXPECT_EQ(treeDifference(root, folder.path / "in" / "with-empty"), "");
}

TEST_F(Transfers, KilledReceiverResumesWhereItStopped) {
    startService({"--mode", "receiver-passive"});
    const size_t size = 24u << 20;
    const fs::path big = folder.path / "source" / "big.bin";
    // Written before the limit is set, since the limit would also stop this process at 4 MiB of
    // the 24.
    writeFile(big, randomBytes(size, 3));
    auto [sending, key] = startSend({big.string()});

    // The first receiver dies at a chosen byte, however fast the transfer runs:
    // its first write past the limit gets it SIGXFSZ, which ends it as abruptly as SIGKILL.
    const size_t limit = 4u << 20;
    // The limit lives only for the start of the first receiver. The second receiver is started
    // after it has been lifted and can write the whole file.
    auto first = [&] {
        const ChildFileSizeLimit dieAt(limit);
        return receiver->start({"receive", key, "--to", (folder.path / "in").string(), "--json"});
    }();
    // A death by signal is reported as 128 plus the signal's number, as shells do.
    EXPECT_EQ(first->wait(120s), 128 + SIGXFSZ) << first->errorText();
    const auto partial = fs::file_size(folder.path / "in" / "big.bin");
    // The file ends exactly at the limit of 4194304 bytes, which the resumed transfer must take as
    // its starting point.
    ASSERT_EQ(partial, limit);

    // The same key is used again, and the sender has kept running since the first receiver died.
    const auto second = receiver->run({"receive", key, "--to", (folder.path / "in").string(), "--json"});
    ASSERT_EQ(second.status, 0) << second.errors;
    EXPECT_EQ(sending->wait(60s), 0);
    EXPECT_EQ(readFile(folder.path / "in" / "big.bin"), readFile(big));
    // The partial file must be continued under its own name, not treated as a name collision that
    // gets a counter.
    EXPECT_FALSE(fs::exists(folder.path / "in" / "big(1).bin"));
    const auto end = events(second.lines, "end");
    ASSERT_EQ(end.size(), 1u);
    // Of 25165824 bytes 4194304 were there already, so 20971520 are reported as moved.
    EXPECT_EQ(end[0]["moved"].asUInt64(), size - partial); // only what was missing moved again
}

TEST_F(Transfers, LinkUploadIsReceivedTwiceAfterTheSenderIsGone) {
    startService();
    const fs::path sent = makeFolder("shared");
    // Run to its end, unlike a direct send, so no sender process is left when the receivers start
    // and the content can only come from the service.
    const auto upload = sender->run({"send", "--link", "--json", sent.string()});
    ASSERT_EQ(upload.status, 0) << upload.errors;
    const auto key = events(upload.lines, "key");
    ASSERT_EQ(key.size(), 1u);
    EXPECT_NE(key[0]["link"].asString().find("https://" + service->address + "/"), std::string::npos);
    EXPECT_GT(key[0]["expires"].asInt64(), 0);
    EXPECT_EQ(key[0]["key"].asString().size(), 12u) << "a day-long key is a secure one";

    for (const char* into : {"first", "second"}) {
        const auto got =
            receiver->run({"receive", key[0]["key"].asString(), "--to", (folder.path / into).string()});
        ASSERT_EQ(got.status, 0) << into << ": " << got.errors;
        EXPECT_EQ(treeDifference(sent, folder.path / into / "shared"), "") << into;
    }
}

TEST_F(Transfers, UnknownKeyFailsInPlainWords) {
    startService();
    const auto got = receiver->run({"receive", "000000", "--to", (folder.path / "in").string()});
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.errors.find("unknown key"), std::string::npos) << got.errors;
    // A failed key must leave no file or folder behind in the destination.
    EXPECT_TRUE(listTree(folder.path / "in").empty());
}

TEST_F(Transfers, SenderWithoutReceiverGetsNoRequestWhenTheKeyExpires) {
    // The short lifetime and purge interval let the key expire well within the 60 s given to the
    // sender.
    startService({"--direct-key-lifetime", "4", "--purge-interval", "1"});
    writeFile(folder.path / "source" / "a.txt", "a");
    const auto sent = sender->run({"send", (folder.path / "source" / "a.txt").string()}, 60s);
    EXPECT_EQ(sent.status, 1);
    EXPECT_NE(sent.errors.find("no_request"), std::string::npos) << sent.errors;
    ASSERT_FALSE(sent.lines.empty());
    // Without --json the key is printed as text, and it must be the first line; rfind from
    // position 0 tests for a prefix.
    EXPECT_EQ(sent.lines[0].rfind("key: ", 0), 0u);
}

class CancelFrom : public Transfers, public ::testing::WithParamInterface<bool> {};

TEST_P(CancelFrom, EitherSideEndsBothCleanly) {
    const bool receiverCancels = GetParam();
    startService({"--mode", "relay"});
    // 256 MiB, so that the transfer is still under way when the signal arrives.
    const size_t size = 256u << 20;
    const fs::path big = folder.path / "source" / "big.bin";
    writeFile(big, std::string(size, 'x'));
    auto [sending, key] = startSend({big.string()});
    auto receiving = receiver->start({"receive", key, "--to", (folder.path / "in").string(), "--json"});
    // Waiting for a nonzero file_done ensures that data has already moved, on which the check of
    // the kept file's size at the end depends.
    ASSERT_TRUE(waitForEvent(*receiving, "progress", 60s, [](const Json::Value& e) {
        return e["file_done"].asUInt64() > 0;
    })) << receiving->errorText();

    Process& canceller = receiverCancels ? *receiving : *sending;
    Process& other = receiverCancels ? *sending : *receiving;
    canceller.signal(SIGINT);
    // 130 is 128 plus SIGINT's number 2 and marks the side that was interrupted; the other side
    // ends with the ordinary failure status 1.
    EXPECT_EQ(canceller.wait(60s), 130);
    EXPECT_EQ(other.wait(60s), 1);
    other.drain();
    EXPECT_NE(other.errorText().find("the other side cancelled"), std::string::npos) << other.errorText();
    // The receiver keeps what it has.
    EXPECT_GT(fs::file_size(folder.path / "in" / "big.bin"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sides, CancelFrom, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Receiver" : "Sender"; });

TEST_F(Transfers, CollidingNamesGetCountersUnlessOverwriting) {
    startService();
    const fs::path file = folder.path / "source" / "report.txt";
    const fs::path in = folder.path / "in";
    const std::string versions[] = {"first\n", "second\n", "third\n"};
    const std::vector<std::vector<std::string>> options = {{}, {}, {"--overwrite"}};
    // The first round creates report.txt, the second finds it taken and writes report(1).txt, and
    // the third overwrites report.txt. That leaves "third" and "second", and "first" is gone.
    for (int i = 0; i < 3; ++i) {
        writeFile(file, versions[i]);
        const auto both = sendAndReceive({file.string()}, in, options[i]);
        ASSERT_EQ(both.received.status, 0) << i << both.received.errors;
    }
    EXPECT_EQ(listTree(in), (std::vector<std::string>{"report(1).txt", "report.txt"}));
    EXPECT_EQ(readFile(in / "report.txt"), "third\n");
    EXPECT_EQ(readFile(in / "report(1).txt"), "second\n");
}

TEST_F(Transfers, KeyIsPushedToADeviceAndDeleted) {
    startService();
    // The receiving device registers on its first run.
    receiver->run({"receive", "000000", "--to", (folder.path / "in").string()});
    // Read only after that first run; before it there may be no id to push to. The run's own
    // failure on the unknown key does not matter.
    const std::string target = receiver->deviceId();
    ASSERT_FALSE(target.empty());

    writeFile(folder.path / "source" / "a.txt", "a");
    auto [sending, key] = startSend({(folder.path / "source" / "a.txt").string()});
    const auto pushed = sender->run({"push", key, target});
    EXPECT_EQ(pushed.status, 0) << pushed.errors;
    // The key is still valid here, so the failure comes from the device id alone.
    const auto nobody = sender->run({"push", key, "no-such-device"});
    EXPECT_EQ(nobody.status, 1);
    EXPECT_NE(nobody.errors.find("no device received"), std::string::npos) << nobody.errors;

    // Deleted while the sender still waits for a receiver, which must end that sender with a
    // failure and make the key unknown to later receivers.
    const auto deleted = sender->run({"delete", key});
    EXPECT_EQ(deleted.status, 0) << deleted.errors;
    EXPECT_EQ(sending->wait(30s), 1); // its key is gone
    const auto late = receiver->run({"receive", key, "--to", (folder.path / "in").string()});
    EXPECT_EQ(late.status, 1);
    EXPECT_NE(late.errors.find("unknown key"), std::string::npos) << late.errors;
    // Deleting is not silently repeatable: a key that is already gone gives status 1.
    const auto again = sender->run({"delete", key});
    EXPECT_EQ(again.status, 1);
}
