/*
 * Keeps running totals and a speed estimate from the reports of one transfer. The file list sets
 * the baseline, then each start, progress or end report replaces one file's snapshot and adjusts
 * the totals by the difference. Start, progress and end also add a timed sample of the bytes
 * moved, from which the rate and then the time left are worked out. Files are recognised by their
 * record pointer, which is compared but not followed.
 */
#include "engine/TransferProgress.h"

#include <algorithm>

namespace Moravel {

namespace {
constexpr auto rateWindow = std::chrono::seconds(3);
}

FileSnapshot* TransferProgress::find(const FileSnapshot& file) {
    if (const auto it = indexOf_.find(file.record); it != indexOf_.end())
        return &files_[it->second];
    // A record the list did not show yet.
    indexOf_.emplace(file.record, files_.size());
    files_.push_back(file);
    // Counted at once, since update() will first subtract this same snapshot before adding the new
    // one.
    count(file, +1);
    return &files_.back();
}

void TransferProgress::count(const FileSnapshot& file, int sign) {
    const auto apply = [sign](auto& total, uint64_t amount) {
        // The totals are unsigned, so a subtraction must use exactly the values added earlier; a
        // snapshot in files_ therefore changes only through update() or a full rebuild.
        total = sign > 0 ? total + amount : total - amount;
    };
    apply(totalSize_, file.size);
    // Bytes beyond the file's size are not counted, and a file of size 0 does not count as
    // complete.
    apply(totalDone_, std::min(file.sent, file.size));
    if (file.sent >= file.size && file.size > 0)
        apply(filesComplete_, 1);
}

void TransferProgress::update(FileSnapshot& known, const FileSnapshot& now) {
    count(known, -1);
    known = now;
    count(known, +1);
}

void TransferProgress::setFiles(const std::vector<FileSnapshot>& files) {
    // Before each state request a receiver's record takes the size of its local, maybe partial,
    // file: the size the file list gave stays the file's size, or a failed transfer would
    // look complete.
    std::vector<FileSnapshot> merged = files;
    std::unordered_map<const void*, size_t> index;
    index.reserve(merged.size());
    totalSize_ = totalDone_ = filesComplete_ = 0;
    for (size_t i = 0; i < merged.size(); ++i) {
        FileSnapshot& file = merged[i];
        // With a listed size of 1000 and a partial local file of 400, the record may come back as
        // 400 of 400; keeping 1000 leaves it at 400 done and incomplete.
        if (const auto known = indexOf_.find(file.record); known != indexOf_.end())
            file.size = std::max(file.size, files_[known->second].size);
        index.emplace(file.record, i);
        count(file, +1);
    }
    // Replaced only after the loop, which still looks up the old sizes through the old index.
    files_ = std::move(merged);
    indexOf_ = std::move(index);
}

void TransferProgress::startFile(const FileSnapshot& file, Clock::time_point now) {
    update(*find(file), file);
    current_ = file.record;
    startOffset_ = file.sent;
    movedCurrent_ = 0;
    sample(now);
}

void TransferProgress::progress(const FileSnapshot& file, Clock::time_point now) {
    FileSnapshot* known = find(file);
    // Only position and size are taken from the report; name and path stay as the list gave them.
    FileSnapshot updated = *known;
    updated.sent = file.sent;
    updated.size = file.size;
    update(*known, updated);
    if (file.record == current_)
        movedCurrent_ = file.sent > startOffset_ ? file.sent - startOffset_ : 0;
    sample(now);
}

void TransferProgress::endFile(const FileSnapshot& file, Clock::time_point now) {
    progress(file, now);
    if (file.record == current_) {
        // The file's bytes pass from the current count to the finished one, so moved() stays the
        // same. Moving the start offset keeps a repeated report of the same position from counting
        // them twice.
        movedBefore_ += movedCurrent_;
        movedCurrent_ = 0;
        startOffset_ = file.sent;
    }
}

const FileSnapshot* TransferProgress::current() const {
    const auto it = indexOf_.find(current_);
    return it == indexOf_.end() ? nullptr : &files_[it->second];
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
    // The baseline is the newest sample older than the window, or the oldest one if none is. With
    // samples at 1, 2 and 5 s and now at 5.5 s, the window opens at 2.5 s, so the sample at 2 s is
    // used and the bytes are divided by 3.5 s.
    auto baseline = samples_.front();
    for (const auto& s : samples_)
        if (s.first >= now - rateWindow) {
            break;
        } else {
            baseline = s;
        }
    const double seconds = std::chrono::duration<double>(now - baseline.first).count();
    if (seconds < 0.2)
        return 0;
    return static_cast<double>(moved() - baseline.second) / seconds;
}

std::optional<std::chrono::seconds> TransferProgress::timeLeft(Clock::time_point now) const {
    const double bytesPerSecond = rate(now);
    if (bytesPerSecond <= 0)
        return std::nullopt;
    const uint64_t left = totalSize() - std::min(totalSize(), totalDone());
    // Adding 0.5 before the cast rounds to the nearest second: 1000 bytes at 400 a second is 2.5
    // s, shown as 3.
    return std::chrono::seconds(static_cast<long long>(static_cast<double>(left) / bytesPerSecond + 0.5));
}

} // namespace Moravel
