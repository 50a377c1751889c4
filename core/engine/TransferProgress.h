// What a transfer has done so far, from its reports: each file's position, the
// totals, the bytes moved in this run (a resumed file counts from where it
// continued), the rate over the last seconds and the time left.
#pragma once

#include "task/TaskReport.h"

#include <chrono>
#include <deque>
#include <optional>
#include <unordered_map>

namespace Moravel {

class TransferProgress {
public:
    using Clock = std::chrono::steady_clock;

    // The file list as the task now holds it; a known file keeps the larger of its sizes.
    void setFiles(const std::vector<FileSnapshot>& files);
    // A file starts or resumes at its `sent` offset.
    void startFile(const FileSnapshot& file, Clock::time_point now);
    void progress(const FileSnapshot& file, Clock::time_point now);
    // The file ended its attempt (complete or paused) at its `sent` offset.
    void endFile(const FileSnapshot& file, Clock::time_point now);

    const std::vector<FileSnapshot>& files() const { return files_; }
    // The file being moved or moved last; nullptr before the first.
    const FileSnapshot* current() const;
    uint64_t totalSize() const { return totalSize_; }
    uint64_t totalDone() const { return totalDone_; }
    size_t filesComplete() const { return filesComplete_; }
    uint64_t moved() const { return movedBefore_ + movedCurrent_; }
    // Bytes per second over about the last three seconds; 0 while unknown.
    double rate(Clock::time_point now) const;
    std::optional<std::chrono::seconds> timeLeft(Clock::time_point now) const;

private:
    FileSnapshot* find(const FileSnapshot& file);
    // Writes `now` over a known file and keeps the totals in step, so that a
    // report costs the same however long the list is.
    void update(FileSnapshot& known, const FileSnapshot& now);
    void count(const FileSnapshot& file, int sign);
    void sample(Clock::time_point now);

    std::vector<FileSnapshot> files_;
    std::unordered_map<const void*, size_t> indexOf_; // record -> position in files_
    uint64_t totalSize_ = 0;
    uint64_t totalDone_ = 0;
    size_t filesComplete_ = 0;
    const void* current_ = nullptr;
    uint64_t startOffset_ = 0;
    uint64_t movedBefore_ = 0;
    uint64_t movedCurrent_ = 0;
    std::deque<std::pair<Clock::time_point, uint64_t>> samples_;
};

} // namespace Moravel
