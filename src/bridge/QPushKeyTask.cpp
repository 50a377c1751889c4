/*
 * Sends a key to one device and reduces the outcome to the states "pushing", "done" and "error".
 */
#include "bridge/QPushKeyTask.h"

#include "keys/PushKeyTask.h"
#include "task/StateNames.h"
#include "task/TaskReport.h"

void QPushKeyTask::pushKey(const QString& key, const QString& deviceId) {
    // A push still under way keeps the task: this one is refused, and says so.
    if (!resetTask(false)) {
        // The running push goes on, and its finishing report later replaces this state.
        setState(QStringLiteral("error"));
        return;
    }
    attachToken(false);
    // Set after resetTask, whose leftover reports could otherwise overwrite it with the previous
    // outcome.
    setState(QStringLiteral("pushing"));
    startTask(std::make_unique<Moravel::PushKeyTask>(key.toStdWString(), deviceId.toStdString()));
}

void QPushKeyTask::callback(const Moravel::TaskReport& report) {
    QMoravelTask::callback(report);
    if (report.code == Moravel::Code::FINISHED_SUCCESS)
        setState(QStringLiteral("done"));
    else if (report.code == Moravel::Code::FINISHED_ERROR || report.code == Moravel::Code::FINISHED_CANCEL)
        setState(QStringLiteral("error"));
}
