// Transfers that end badly: a side killed outright, a receiving disk that is full or read-only.
// The other side must end on its own with a plain error, and what arrived must stay.
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <tuple>
#include <unistd.h>

using namespace e2e;

namespace {

// A state request waits this long for a peer that is gone; the service's usual two minutes would
// make each case that long.
const std::vector<std::string> shortWaits = {"--held-request-timeout", "3", "--relay-wait", "3"};

// `blocks` MiB, each block a random MiB led by its number, so that a misplaced block shows.
std::string numberedBlocks(size_t blocks) {
    const std::string block = randomBytes(1u << 20, 7);
    std::string content;
    content.reserve(blocks << 20);
    for (size_t i = 0; i < blocks; ++i) {
        std::string numbered = block;
        std::memcpy(numbered.data(), &i, sizeof i);
        content += numbered;
    }
    return content;
}

class BrokenTransfers : public ::testing::Test {
protected:
    void startService(const std::string& mode) {
        std::vector<std::string> options = {"--mode", mode};
        options.insert(options.end(), shortWaits.begin(), shortWaits.end());
        service = std::make_unique<Service>(options);
        sender = std::make_unique<Client>(*service, folder.path / "sender-home");
        receiver = std::make_unique<Client>(*service, folder.path / "receiver-home");
    }

    std::pair<std::unique_ptr<Process>, std::string> startSend(std::vector<std::string> paths) {
        paths.insert(paths.begin(), {"send", "--json"});
        auto process = sender->start(paths);
        const auto key = waitForEvent(*process, "key", 60s);
        EXPECT_TRUE(key) << process->errorText();
        return {std::move(process), key ? (*key)["key"].asString() : ""};
    }

    std::unique_ptr<Process> startReceive(const std::string& key, const fs::path& into) {
        return receiver->start({"receive", key, "--to", into.string(), "--json"});
    }

    // Waits until `process` reported bytes of a file, and no more than `size` of it.
    static bool waitForBytes(Process& process, uint64_t size) {
        return waitForEvent(process, "progress", 60s,
                            [&](const Json::Value& e) {
                                return e["file_done"].asUInt64() > 0 && e["file_done"].asUInt64() < size;
                            })
            .has_value();
    }

    // A 160 MiB file on its way into "in"; `underWay` once the receiver holds part of it.
    struct BigTransfer {
        std::string content;
        std::unique_ptr<Process> sending, receiving;
        std::string key;
        bool underWay = false;
    };
    BigTransfer startBigTransfer() {
        BigTransfer transfer;
        transfer.content = numberedBlocks(160);
        const fs::path big = folder.path / "source" / "big.bin";
        writeFile(big, transfer.content);
        std::tie(transfer.sending, transfer.key) = startSend({big.string()});
        transfer.receiving = startReceive(transfer.key, folder.path / "in");
        transfer.underWay = waitForBytes(*transfer.receiving, transfer.content.size());
        return transfer;
    }

    TempFolder folder;
    std::unique_ptr<Service> service;
    std::unique_ptr<Client> sender, receiver;
};

struct KilledSide {
    const char* mode;
    bool senderKilled;
};

class KilledPeer : public BrokenTransfers, public ::testing::WithParamInterface<KilledSide> {};

} // namespace

// Whichever side dies, the other one ends within a bounded time with a message that names the
// other side, and the receiver keeps exactly the bytes it got.
TEST_P(KilledPeer, OtherSideEndsWithAPlainErrorAndThePartialFileStays) {
    startService(GetParam().mode);
    auto transfer = startBigTransfer();
    ASSERT_TRUE(transfer.underWay) << transfer.receiving->errorText();
    const std::string& content = transfer.content;

    Process& killed = GetParam().senderKilled ? *transfer.sending : *transfer.receiving;
    Process& survivor = GetParam().senderKilled ? *transfer.receiving : *transfer.sending;
    killed.signal(SIGKILL);
    killed.wait(10s);
    const auto status = survivor.wait(90s);
    ASSERT_TRUE(status) << "the surviving side still waits";
    EXPECT_EQ(*status, 1);
    survivor.drain();
    const std::string expected = GetParam().senderKilled ? "the sender is gone" : "the receiver is gone";
    EXPECT_NE(survivor.errorText().find(expected), std::string::npos) << survivor.errorText();
    EXPECT_EQ(survivor.errorText().find("curl_easy_perform"), std::string::npos)
        << "library lines are for the log only";

    const std::string partial = readFile(folder.path / "in" / "big.bin");
    ASSERT_GT(partial.size(), 0u);
    ASSERT_LT(partial.size(), content.size()) << "the file arrived before a side could be killed";
    EXPECT_TRUE(content.compare(0, partial.size(), partial) == 0) << "the partial file is not a prefix";
    if (GetParam().senderKilled) {
        const auto end = events(survivor.outputLines(), "end");
        ASSERT_EQ(end.size(), 1u);
        EXPECT_EQ(end[0]["result"], "failed");
        EXPECT_EQ(end[0]["total"].asUInt64(), content.size()) << "a script must not see a complete transfer";
        EXPECT_EQ(end[0]["done"].asUInt64(), partial.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, KilledPeer,
                         ::testing::Values(KilledSide{"receiver-passive", true},
                                           KilledSide{"sender-passive", true}, KilledSide{"relay", true},
                                           KilledSide{"relay", false}),
                         [](const auto& info) {
                             std::string name = info.param.mode;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name + (info.param.senderKilled ? "SenderKilled" : "ReceiverKilled");
                         });

// A receiver killed in relay mode is replaced by a new run of the same command while the sender
// still tries: it continues the partial file instead of starting over.
TEST_F(BrokenTransfers, ReceiverKilledInRelayModeResumesWithTheSameCommand) {
    startService("relay");
    auto transfer = startBigTransfer();
    ASSERT_TRUE(transfer.underWay) << transfer.receiving->errorText();
    const std::string& content = transfer.content;
    transfer.receiving->signal(SIGKILL);
    transfer.receiving->wait(10s);
    const auto partial = fs::file_size(folder.path / "in" / "big.bin");
    ASSERT_LT(partial, content.size()) << "the file arrived before the receiver could be killed";

    const auto second =
        receiver->run({"receive", transfer.key, "--to", (folder.path / "in").string(), "--json"});
    ASSERT_EQ(second.status, 0) << second.errors;
    EXPECT_EQ(transfer.sending->wait(60s), 0);
    EXPECT_TRUE(readFile(folder.path / "in" / "big.bin") == content);
    EXPECT_EQ(listTree(folder.path / "in"), std::vector<std::string>{"big.bin"});
    const auto end = events(second.lines, "end");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_LE(end[0]["moved"].asUInt64(), content.size() - partial) << "bytes that were here moved again";
}

// After the sender gave up on a vanished receiver, receiving under its key again says that the
// sender stopped.
TEST_F(BrokenTransfers, ReceivingAfterTheSenderGaveUpSaysTheSenderStopped) {
    startService("relay");
    auto transfer = startBigTransfer();
    ASSERT_TRUE(transfer.underWay) << transfer.receiving->errorText();
    transfer.receiving->signal(SIGKILL);
    transfer.receiving->wait(10s);
    ASSERT_EQ(transfer.sending->wait(90s), 1);

    const auto late = receiver->run({"receive", transfer.key, "--to", (folder.path / "in").string()});
    EXPECT_EQ(late.status, 1);
    EXPECT_NE(late.errors.find("the sender stopped"), std::string::npos) << late.errors;
}

namespace {

// Folders the receiver cannot write: a tmpfs mounted for the test in a mount namespace of this
// test process alone, so that nothing outlives it. Needs root.
class WriteFailures : public BrokenTransfers {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small file system needs root";
        // Before any thread exists: a mount namespace cannot be left by one thread alone.
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    }

    // Before the temporary folder is removed: its mount points must be plain folders again.
    void TearDown() override {
        for (const fs::path& at : mounted_)
            ::umount2(at.c_str(), MNT_DETACH);
    }

    void mountSmallFileSystem(const fs::path& at, const std::string& options) {
        fs::create_directories(at);
        ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
        mounted_.push_back(at);
    }

    // Sends `paths` and receives into `into`; both must fail, the receiver in the words of `expected`.
    void expectBothFail(const std::vector<std::string>& paths, const fs::path& into,
                        const std::string& expected) {
        auto [sending, key] = startSend(paths);
        const auto received = receiver->run({"receive", key, "--to", into.string(), "--json"}, 120s);
        EXPECT_EQ(received.status, 1);
        EXPECT_NE(received.errors.find(expected), std::string::npos) << received.errors;
        const auto end = events(received.lines, "end");
        ASSERT_EQ(end.size(), 1u);
        EXPECT_EQ(end[0]["result"], "failed");
        const auto sent = sending->wait(90s);
        ASSERT_TRUE(sent) << "the sender still waits";
        EXPECT_EQ(*sent, 1);
    }

private:
    std::vector<fs::path> mounted_;
};

} // namespace

TEST_F(WriteFailures, FullDiskIsReportedAndWhatArrivedStays) {
    startService("receiver-passive");
    const fs::path small = folder.path / "source" / "a-small.txt";
    const fs::path big = folder.path / "source" / "b-big.bin";
    writeFile(small, "arrives whole\n");
    const std::string content = numberedBlocks(8);
    writeFile(big, content);
    const fs::path in = folder.path / "in";
    mountSmallFileSystem(in, "size=2m");

    expectBothFail({small.string(), big.string()}, in, "the disk is full");
    EXPECT_EQ(readFile(in / "a-small.txt"), "arrives whole\n");
    const std::string partial = readFile(in / "b-big.bin");
    EXPECT_LT(partial.size(), content.size());
    EXPECT_TRUE(content.compare(0, partial.size(), partial) == 0) << "the partial file is not a prefix";
}

TEST_F(WriteFailures, ReadOnlyDestinationIsReported) {
    startService("relay");
    const fs::path file = folder.path / "source" / "a.txt";
    writeFile(file, "cannot land\n");
    const fs::path in = folder.path / "in";
    mountSmallFileSystem(in, "size=1m");
    ASSERT_EQ(::mount(nullptr, in.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);

    expectBothFail({file.string()}, in, "could not be written into the destination folder");
    EXPECT_TRUE(listTree(in).empty());
}
