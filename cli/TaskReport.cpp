/*
 * Passes reports between threads through a deque guarded by a mutex; takeAll() sleeps until push()
 * signals or the timeout ends, and in the latter case returns an empty list.
 */
#include "TaskReport.h"

namespace trivane::cli {

void ReportQueue::push(TaskReport report) {
    {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(report));
    }
    ready_.notify_one();
}

std::vector<TaskReport> ReportQueue::takeAll(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so reports already queued are returned at once.
    ready_.wait_for(lock, timeout, [this] { return !reports_.empty(); });
    std::vector<TaskReport> taken(std::make_move_iterator(reports_.begin()),
                                  std::make_move_iterator(reports_.end()));
    reports_.clear();
    return taken;
}

} // namespace trivane::cli
