/*
 * Carries reports from the reporting threads to the thread that handles them. One mutex guards the
 * reports and another the wake-up call; they are never held together, so the wake-up call may
 * itself use drain().
 */
#include "task/ReportQueue.h"

namespace Moravel {

void ReportQueue::push(TaskReport report) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        wasEmpty = reports_.empty();
        reports_.push_back(std::move(report));
    }
    ready_.notify_one();
    // Only the push that fills an empty queue wakes the client; later ones are taken by the same
    // drain.
    if (wasEmpty) {
        std::lock_guard lock(wakeMutex_);
        if (wake_)
            wake_();
    }
}

std::vector<TaskReport> ReportQueue::takeAll(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return !reports_.empty(); });
    std::vector<TaskReport> taken(std::make_move_iterator(reports_.begin()),
                                  std::make_move_iterator(reports_.end()));
    reports_.clear();
    return taken;
}

std::vector<TaskReport> ReportQueue::drain() {
    return takeAll(std::chrono::milliseconds(0));
}

void ReportQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        reports_.clear();
    }
    // Waits for a wake-up call in progress, so close() must not be called from inside one.
    std::lock_guard lock(wakeMutex_);
    wake_ = nullptr;
}

BaseTask::Callback ReportQueue::callbackFor(BaseTask& task) {
    return
        [this, &task](int kind, int code, const void* data) { push(snapshotReport(task, kind, code, data)); };
}

} // namespace Moravel
