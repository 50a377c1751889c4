/*
 * Moves files between an active and a passive HTTP channel and checks that both ends resume at a
 * given offset. The move helper starts the passive side on another thread, waits for its path to
 * be registered, runs the active side and then joins the passive one, so both results are complete
 * when it returns. The tests prepare a source and a partly filled target, run both directions and
 * compare the target with the source, first with small files and then with sparse ones beyond 4
 * GiB.
 */
#include "channel/ActiveHttp.h"
#include "channel/PassiveHttp.h"
#include "support/channel_files.h"
#include "support/channel_local_server.h"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace channel_testing;

// An active channel against a passive one through the shared server, the way two
// devices meet: the downloader GETs from a waiting send, the uploader PUTs into a
// waiting receive. Both resume from the receiver's offset.
class ChannelResume : public LocalServerTest {
protected:
    struct Outcome {
        bool active = false;
        bool passive = false;
        // The last done and total values each side reported; they stay 0, 0 if its callback never
        // ran.
        std::pair<uint64_t, uint64_t> activeLast{}, passiveLast{};
    };

    Outcome move(bool upload, const std::string& source, const std::string& target, uint64_t offset) {
        Moravel::ActiveHttp active;
        Moravel::PassiveHttp passive;
        Outcome outcome;
        // Both callbacks write into the local outcome, so it may only be returned after
        // waiting.get() has ended the passive call.
        active.progress = [&](uint64_t done, uint64_t total) { outcome.activeLast = {done, total}; };
        passive.progress = [&](uint64_t done, uint64_t total) { outcome.passiveLast = {done, total}; };
        const std::string address = url("/r/" + std::to_string(offset));
        // Widens byte by byte, so the paths have to be plain ASCII.
        const std::wstring wideSource(source.begin(), source.end()), wideTarget(target.begin(), target.end());
        auto waiting = std::async(std::launch::async, [&] {
            return upload ? passive.receiveFile(address, wideTarget, offset)
                          : passive.sendFile(wideSource, offset, address);
        });
        // The active request must not leave before the passive side is waiting under this path.
        // EXPECT is used because ASSERT cannot return from a function with a result.
        EXPECT_TRUE(waitRegistered("/r/" + std::to_string(offset)));
        outcome.active = upload ? active.sendFile(wideSource, offset, address)
                                : active.receiveFile(address, wideTarget, offset);
        outcome.passive = waiting.get();
        return outcome;
    }
};

TEST_F(ChannelResume, BothDirectionsResumeFromTheReceiversOffset) {
    const std::string content = pattern(300000, 5);
    const uint64_t size = content.size();
    for (bool upload : {false, true}) {
        for (uint64_t offset : {uint64_t{0}, uint64_t{777}, uint64_t{131072}, size}) {
            SCOPED_TRACE((upload ? "upload from " : "download from ") + std::to_string(offset));
            TempDir dir;
            writeFile(dir.path("source"), content);
            // The first offset bytes are right and must survive; the text after them must be
            // overwritten from the offset on.
            writeFile(dir.path("target"), content.substr(0, offset) + "stale bytes past the resume point");
            const Outcome outcome = move(upload, dir.path("source"), dir.path("target"), offset);
            EXPECT_TRUE(outcome.active);
            EXPECT_TRUE(outcome.passive);
            const std::string received = readFile(dir.path("target"));
            // Only the first size bytes count: with offset equal to size, the stale text may still
            // follow them.
            EXPECT_TRUE(received.substr(0, size) == content);
            // With nothing left to move both calls must still succeed, but the progress values are
            // left open.
            if (offset < size) {
                EXPECT_EQ(outcome.activeLast, std::make_pair(size, size));
                EXPECT_EQ(outcome.passiveLast, std::make_pair(size, size));
            }
        }
    }
}

// Offsets past 4 GiB: the files are sparse and only their tail moves.
TEST_F(ChannelResume, FilesLargerThanFourGibibytesResumeAt64BitOffsets) {
    const uint64_t size = (uint64_t{4} << 30) + 123457;
    const std::string tail = pattern(100000, 9);
    // Comes to 4294990753, which is 23457 above 2^32. An offset cut to 32 bits would become 23457
    // and put the tail in the wrong place.
    const uint64_t offset = size - tail.size();
    for (bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        TempDir dir;
        for (const char* name : {"source", "target"}) {
            const int fd = ::open(dir.path(name).c_str(), O_WRONLY | O_CREAT, 0600);
            // Sets the length without writing data: the source gets its full size, the target ends
            // exactly at the resume point.
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(std::string(name) == "source" ? size : offset)), 0);
            if (std::string(name) == "source") {
                ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(offset)),
                          static_cast<ssize_t>(tail.size()));
            }
            ::close(fd);
        }
        const Outcome outcome = move(upload, dir.path("source"), dir.path("target"), offset);
        EXPECT_TRUE(outcome.active);
        EXPECT_TRUE(outcome.passive);
        EXPECT_EQ(outcome.activeLast, std::make_pair(size, size));
        EXPECT_EQ(outcome.passiveLast, std::make_pair(size, size));

        struct stat status {};
        ASSERT_EQ(::stat(dir.path("target").c_str(), &status), 0);
        EXPECT_EQ(static_cast<uint64_t>(status.st_size), size);
        // st_blocks counts units of 512 bytes, so this allows under 16 MiB on disk. A receiver
        // that rewrote the file from the start would go far over it.
        EXPECT_LT(static_cast<uint64_t>(status.st_blocks) * 512, uint64_t{16} << 20); // still sparse
        std::string written(tail.size(), '\0');
        const int fd = ::open(dir.path("target").c_str(), O_RDONLY);
        ASSERT_EQ(::pread(fd, written.data(), written.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
        EXPECT_TRUE(written == tail);
    }
}

} // namespace
