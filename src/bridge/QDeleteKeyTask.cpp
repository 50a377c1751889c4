#include "bridge/QDeleteKeyTask.h"

#include "keys/DeleteKeyTask.h"
#include "task/StateNames.h"
#include "task/TaskReport.h"

void QDeleteKeyTask::start(const QString& key) {
    // A send that never got a key has nothing online to withdraw.
    if (key.isEmpty() || key == QLatin1String("??????"))
        return;
    queue_.append(key);
    if (current_.isEmpty())
        startNext();
}

void QDeleteKeyTask::startNext() {
    while (current_.isEmpty() && !queue_.isEmpty()) {
        const QString key = queue_.takeFirst();
        if (!resetTask(false)) { // not expected: the last withdrawal has ended
            emit keyDeleted(key, false);
            continue;
        }
        current_ = key;
        attachToken(false);
        startTask(std::make_unique<Moravel::DeleteKeyTask>(key.toStdWString()));
    }
}

void QDeleteKeyTask::callback(const Moravel::TaskReport& report) {
    QMoravelTask::callback(report);
    // A key the service no longer knows is not online either.
    if (report.kind == Moravel::Kind::Error && report.code == Moravel::DeleteKeyTask::ERROR_NO_EXIST_KEY)
        gone_ = true;
    if (report.kind != Moravel::Kind::Finished || current_.isEmpty())
        return;
    const QString key = current_;
    const bool deleted = report.code == Moravel::Code::FINISHED_SUCCESS || gone_;
    current_.clear();
    gone_ = false;
    emit keyDeleted(key, deleted);
    // The task's thread ends right after its last report; the next one starts from the event
    // loop, not from inside this report.
    QMetaObject::invokeMethod(this, &QDeleteKeyTask::startNext, Qt::QueuedConnection);
}
