/*
 * Builds a snapshot in two steps: the common fields first, then whatever the task's
 * describeReport() adds.
 */
#include "task/TaskReport.h"

#include "task/BaseTask.h"

namespace Moravel {

TaskReport snapshotReport(BaseTask& task, int kind, int code, const void* data) {
    TaskReport report;
    report.kind = kind;
    report.code = code;
    report.codeName = task.stateName(code);
    task.describeReport(report, data);
    return report;
}

} // namespace Moravel
