/*
 * Runs a task for the calling thread: the task's callback fills a local queue, and the loop in
 * runTask() empties it until a Finished report arrives. The signal handler only sets a flag; the
 * loop reads it between batches, asks for a single cancel, and keeps handling reports until the
 * task has finished.
 */
#include "TaskRunner.h"

#include "task/ReportQueue.h"

#include <csignal>

namespace trivane::cli {

namespace {

volatile std::sig_atomic_t interruptFlag = 0;

void onInterrupt(int) {
    interruptFlag = 1;
}

constexpr auto tickInterval = std::chrono::milliseconds(100);

} // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND; // the second Ctrl-C ends the process
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool interrupted() {
    return interruptFlag != 0;
}

RunOutcome runTask(Moravel::BaseTask& task, const std::function<void(const TaskReport&)>& handle,
                   const std::function<void()>& tick) {
    Moravel::ReportQueue queue;
    task.callback = queue.callbackFor(task);
    RunOutcome outcome;
    task.start();
    bool finished = false;
    while (!finished) {
        // Waits up to 100 ms, so tick also runs while no reports come. The rest of a batch is
        // handled even after Finished.
        for (const TaskReport& report : queue.takeAll(tickInterval)) {
            if (handle)
                handle(report);
            if (report.kind == Moravel::Kind::Finished) {
                outcome.finishedCode = report.code;
                finished = true;
            }
        }
        if (interrupted() && !outcome.cancelledHere && !finished) {
            outcome.cancelledHere = true;
            task.cancel();
        }
        if (tick)
            tick();
    }
    // The callback leads into the local queue, so it is removed once the task is done and before
    // the queue goes away.
    task.wait();
    task.callback = nullptr;
    return outcome;
}

} // namespace trivane::cli
