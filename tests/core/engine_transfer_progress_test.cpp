#include "engine/TransferProgress.h"

#include <gtest/gtest.h>

using namespace Moravel;
using namespace std::chrono_literals;

namespace {
const int recordA = 0, recordB = 0;
FileSnapshot file(const int& record, uint64_t size, uint64_t sent) {
    return FileSnapshot{&record, L"name", size, sent, {}};
}
} // namespace

TEST(TransferProgress, CountsOnlyBytesMovedInThisRun) {
    TransferProgress progress;
    const auto t0 = TransferProgress::Clock::now();
    // A resumed file continues at 600 of 1000; the second file starts fresh.
    progress.setFiles({file(recordA, 1000, 600), file(recordB, 500, 0)});
    EXPECT_EQ(progress.totalSize(), 1500u);
    EXPECT_EQ(progress.totalDone(), 600u);

    progress.startFile(file(recordA, 1000, 600), t0);
    progress.progress(file(recordA, 1000, 800), t0 + 1s);
    EXPECT_EQ(progress.moved(), 200u);
    // A paused attempt resumes later from where it stopped: nothing is counted twice.
    progress.endFile(file(recordA, 1000, 900), t0 + 2s);
    progress.startFile(file(recordA, 1000, 900), t0 + 3s);
    progress.endFile(file(recordA, 1000, 1000), t0 + 4s);
    EXPECT_EQ(progress.moved(), 400u);
    EXPECT_EQ(progress.filesComplete(), 1u);

    progress.startFile(file(recordB, 500, 0), t0 + 4s);
    progress.progress(file(recordB, 500, 250), t0 + 5s);
    EXPECT_EQ(progress.moved(), 650u);
    EXPECT_EQ(progress.totalDone(), 1250u);
    EXPECT_EQ(progress.current()->record, &recordB);
}

TEST(TransferProgress, RateAndTimeLeftFollowTheLastSeconds) {
    TransferProgress progress;
    const auto t0 = TransferProgress::Clock::now();
    progress.setFiles({file(recordA, 10000, 0)});
    EXPECT_EQ(progress.rate(t0), 0);
    EXPECT_FALSE(progress.timeLeft(t0));

    progress.startFile(file(recordA, 10000, 0), t0);
    for (int s = 1; s <= 5; ++s)
        progress.progress(file(recordA, 10000, 1000u * s), t0 + std::chrono::seconds(s));
    EXPECT_NEAR(progress.rate(t0 + 5s), 1000, 1);
    EXPECT_EQ(progress.timeLeft(t0 + 5s), 5s);
    // A stall lowers the rate instead of freezing the last value.
    EXPECT_LT(progress.rate(t0 + 8s), 500);
}

TEST(TransferProgress, RecordsTheListHadNotShownAreAdded) {
    TransferProgress progress;
    progress.startFile(file(recordA, 100, 0), TransferProgress::Clock::now());
    ASSERT_EQ(progress.files().size(), 1u);
    EXPECT_EQ(progress.totalSize(), 100u);
}

// A receiver's last file list gives each record the size of its local, partial file: the totals
// must stay those of the transfer, or a failed transfer looks complete.
TEST(TransferProgress, LaterListKeepsTheSizesTheFirstOneGave) {
    TransferProgress progress;
    progress.setFiles({file(recordA, 1000, 0), file(recordB, 500, 0)});
    progress.setFiles({file(recordA, 400, 400), file(recordB, 0, 0)});
    EXPECT_EQ(progress.totalSize(), 1500u);
    EXPECT_EQ(progress.totalDone(), 400u);
}

// The totals are kept as reports arrive (a list may hold tens of thousands of files):
// after any sequence of lists and reports they equal the sums over the files.
TEST(TransferProgress, KeptTotalsEqualTheSumsOverTheFiles) {
    const int records[5] = {};
    TransferProgress progress;
    const auto t0 = TransferProgress::Clock::now();
    unsigned seed = 7;
    const auto next = [&seed](unsigned limit) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % limit;
    };
    for (int step = 0; step < 400; ++step) {
        const int& record = records[next(5)];
        const uint64_t size = next(4) * 100;
        const uint64_t sent = std::min<uint64_t>(size, next(5) * 100);
        switch (next(5)) {
        case 0:
            progress.setFiles({file(records[0], size, 0), file(record, size, sent)});
            break;
        case 1:
            progress.startFile(file(record, size, sent), t0);
            break;
        case 2:
        case 3:
            progress.progress(file(record, size, sent), t0);
            break;
        default:
            progress.endFile(file(record, size, sent), t0);
        }
        uint64_t sizeSum = 0, doneSum = 0;
        size_t complete = 0;
        for (const FileSnapshot& f : progress.files()) {
            sizeSum += f.size;
            doneSum += std::min(f.sent, f.size);
            complete += f.sent >= f.size && f.size > 0;
        }
        ASSERT_EQ(progress.totalSize(), sizeSum) << "step " << step;
        ASSERT_EQ(progress.totalDone(), doneSum) << "step " << step;
        ASSERT_EQ(progress.filesComplete(), complete) << "step " << step;
    }
}
