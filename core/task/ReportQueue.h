// Hands report snapshots from the threads a task reports on to the one thread
// that handles them, in report order.
//
// A terminal program waits in takeAll(). A program with an event loop sets a
// wake-up call, which runs on the pushing thread whenever a push finds the
// queue empty; it posts one queued call to its own thread, and that call
// drains the queue. Reports pushed before the drain ran are taken with it.
#pragma once

#include "task/BaseTask.h"
#include "task/TaskReport.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace Moravel {

class ReportQueue {
public:
    // Called on the pushing thread, never with the queue's lock held; it must
    // not block and must not wait for the thread that drains.
    using Wake = std::function<void()>;

    ReportQueue() = default;
    explicit ReportQueue(Wake wake) : wake_(std::move(wake)) {}
    ReportQueue(const ReportQueue&) = delete;
    ReportQueue& operator=(const ReportQueue&) = delete;

    // From any thread. Dropped once closed.
    void push(TaskReport report);
    // Waits up to `timeout` for a report, then takes all that are waiting.
    std::vector<TaskReport> takeAll(std::chrono::milliseconds timeout);
    // Takes all that are waiting, without waiting.
    std::vector<TaskReport> drain();
    // Drops what waits and every later push, and ends the wake-up calls: once
    // close() has returned the wake-up call is not running and never runs again.
    void close();

    // A task callback that snapshots each report and pushes it here. The queue
    // must outlive the task's run (until wait() has returned).
    BaseTask::Callback callbackFor(BaseTask& task);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<TaskReport> reports_;
    bool closed_ = false;
    std::mutex wakeMutex_; // held while the wake-up call runs, so close() can wait it out
    Wake wake_;
};

} // namespace Moravel
