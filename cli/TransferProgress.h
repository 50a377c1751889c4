// What a transfer has done so far, from its reports: each file's position, the
// totals, the bytes moved in this run (a resumed file counts from where it
// continued), the rate over the last seconds and the time left.
#pragma once

#include "task/TaskReport.h"

#include <chrono>
#include <deque>
#include <optional>

namespace trivane::cli {

using Moravel::FileSnapshot;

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
    uint64_t totalSize() const;
    uint64_t totalDone() const;
    size_t filesComplete() const;
    uint64_t moved() const { return movedBefore_ + movedCurrent_; }
    // Bytes per second over about the last three seconds; 0 while unknown.
    double rate(Clock::time_point now) const;
    std::optional<std::chrono::seconds> timeLeft(Clock::time_point now) const;

private:
    FileSnapshot* find(const FileSnapshot& file);
    void sample(Clock::time_point now);

    std::vector<FileSnapshot> files_;
    const void* current_ = nullptr;
    uint64_t startOffset_ = 0;
    uint64_t movedBefore_ = 0;
    uint64_t movedCurrent_ = 0;
    std::deque<std::pair<Clock::time_point, uint64_t>> samples_;
};

} // namespace trivane::cli
