// Runs one core task from the main thread: its reports arrive through a queue
// and are handled here in order; Ctrl-C (or SIGTERM) asks the task to cancel.
#pragma once

#include "TaskReport.h"

#include "task/BaseTask.h"

#include <functional>

namespace trivane::cli {

// SIGINT and SIGTERM set a flag instead of ending the process; a second one
// ends it at once. SIGPIPE is ignored (a peer closing a socket is a failed transfer).
void installInterruptHandlers();
bool interrupted();

struct RunOutcome {
    int finishedCode = 0; // FINISHED_SUCCESS, FINISHED_CANCEL or FINISHED_ERROR
    bool cancelledHere = false;
};

// Installs a callback that copies each report with `describe` (on the
// reporting thread) into a queue, starts the task, hands the reports to
// `handle`, calls `tick` about ten times a second, and waits for the task.
RunOutcome runTask(Moravel::BaseTask& task,
                   const std::function<void(TaskReport&, const void* data)>& describe,
                   const std::function<void(const TaskReport&)>& handle, const std::function<void()>& tick);

} // namespace trivane::cli
