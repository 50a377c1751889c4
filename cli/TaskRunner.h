// Runs one core task from the main thread: its reports arrive through a queue
// and are handled here in order; Ctrl-C (or SIGTERM) asks the task to cancel.
#pragma once

#include "task/BaseTask.h"
#include "task/TaskReport.h"

#include <functional>

namespace trivane::cli {

using Moravel::FileSnapshot;
using Moravel::TaskReport;

// SIGINT and SIGTERM set a flag instead of ending the process; a second one
// ends it at once. SIGPIPE is ignored (a peer closing a socket is a failed transfer).
void installInterruptHandlers();
bool interrupted();

struct RunOutcome {
    int finishedCode = 0; // FINISHED_SUCCESS, FINISHED_CANCEL or FINISHED_ERROR
    bool cancelledHere = false;
};

// Installs a callback that queues a snapshot of each report, starts the task,
// hands the snapshots to `handle` in order, calls `tick` about ten times a
// second, and waits for the task.
RunOutcome runTask(Moravel::BaseTask& task, const std::function<void(const TaskReport&)>& handle,
                   const std::function<void()>& tick);

} // namespace trivane::cli
