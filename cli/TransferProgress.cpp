/*
 * Keeps one snapshot per file, matched by record, and derives the totals, the rate and the time
 * left. Starting, moving and ending a file each update its snapshot and the moved-byte counters,
 * then add a time-stamped sample of the bytes moved. The rate compares the present count with a
 * sample about as old as the window, and the time left divides the remaining bytes by that rate.
 */
#include "TransferProgress.h"

#include <algorithm>

namespace trivane::cli {

namespace {
constexpr auto rateWindow = std::chrono::seconds(3);
}

// The pointer leads into files_, so it holds only until the next insertion or setFiles().
FileSnapshot* TransferProgress::find(const FileSnapshot& file) {
    auto it = std::find_if(files_.begin(), files_.end(),
                           [&](const FileSnapshot& known) { return known.record == file.record; });
    if (it != files_.end())
        return &*it;
    files_.push_back(file); // a record the list did not show yet
    return &files_.back();
}

void TransferProgress::setFiles(const std::vector<FileSnapshot>& files) {
    // Before each state request a receiver's record takes the size of its local, maybe partial,
    // file: the size the file list gave stays the file's size, or a failed transfer would
    // look complete.
    std::vector<FileSnapshot> merged = files;
    for (FileSnapshot& file : merged) {
        const auto known = std::find_if(files_.begin(), files_.end(),
                                        [&](const FileSnapshot& old) { return old.record == file.record; });
        if (known != files_.end())
            file.size = std::max(file.size, known->size);
    }
    files_ = std::move(merged);
}

void TransferProgress::startFile(const FileSnapshot& file, Clock::time_point now) {
    *find(file) = file;
    current_ = file.record;
    // Bytes present before this start are not counted as moved: a file resumed at 700 and now at
    // 1000 has moved 300.
    startOffset_ = file.sent;
    movedCurrent_ = 0;
    sample(now);
}

void TransferProgress::progress(const FileSnapshot& file, Clock::time_point now) {
    FileSnapshot* known = find(file);
    known->sent = file.sent;
    known->size = file.size;
    // Reports for another file update its snapshot but not the counter. A position behind the
    // start counts as 0, since the unsigned subtraction would wrap.
    if (file.record == current_)
        movedCurrent_ = file.sent > startOffset_ ? file.sent - startOffset_ : 0;
    sample(now);
}

void TransferProgress::endFile(const FileSnapshot& file, Clock::time_point now) {
    progress(file, now);
    if (file.record == current_) {
        // The sum moved() returns stays the same here, so the sample just taken remains right.
        // Moving startOffset_ to the end keeps a repeated report at that position from counting
        // twice.
        movedBefore_ += movedCurrent_;
        movedCurrent_ = 0;
        startOffset_ = file.sent;
    }
}

const FileSnapshot* TransferProgress::current() const {
    auto it = std::find_if(files_.begin(), files_.end(),
                           [&](const FileSnapshot& known) { return known.record == current_; });
    return it == files_.end() ? nullptr : &*it;
}

uint64_t TransferProgress::totalSize() const {
    uint64_t total = 0;
    for (const auto& file : files_)
        total += file.size;
    return total;
}

uint64_t TransferProgress::totalDone() const {
    uint64_t done = 0;
    for (const auto& file : files_)
        done += std::min(file.sent, file.size);
    return done;
}

size_t TransferProgress::filesComplete() const {
    return static_cast<size_t>(std::count_if(files_.begin(), files_.end(), [](const FileSnapshot& file) {
        return file.sent >= file.size && file.size > 0;
    }));
}

void TransferProgress::sample(Clock::time_point now) {
    samples_.emplace_back(now, moved());
    // Keep one sample older than the window as the baseline.
    while (samples_.size() > 2 && samples_[1].first < now - rateWindow)
        samples_.pop_front();
}

double TransferProgress::rate(Clock::time_point now) const {
    if (samples_.empty())
        return 0;
    auto baseline = samples_.front();
    // Picks the newest sample older than the window, or the first if none is. With now at 10 s and
    // samples at 5, 6.5 and 8 s, the limit is 7 s and the baseline is the one at 6.5 s.
    for (const auto& s : samples_)
        if (s.first >= now - rateWindow) {
            break;
        } else {
            baseline = s;
        }
    const double seconds = std::chrono::duration<double>(now - baseline.first).count();
    // Too short a span would give a wild rate, and a span of zero would divide by zero.
    if (seconds < 0.2)
        return 0;
    return static_cast<double>(moved() - baseline.second) / seconds;
}

std::optional<std::chrono::seconds> TransferProgress::timeLeft(Clock::time_point now) const {
    const double bytesPerSecond = rate(now);
    if (bytesPerSecond <= 0)
        return std::nullopt;
    const uint64_t left = totalSize() - std::min(totalSize(), totalDone());
    // Adding 0.5 before the cast rounds to the nearest second: 1100 bytes at 300 per second are
    // 3.67 s and give 4.
    return std::chrono::seconds(static_cast<long long>(static_cast<double>(left) / bytesPerSecond + 0.5));
}

} // namespace trivane::cli
