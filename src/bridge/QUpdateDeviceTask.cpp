/*
 * Runs the device update and tells the interface when the service demands a newer version. The
 * signal needs both an ERROR_NEED_UPDATE report and a required version above the running one.
 */
#include "bridge/QUpdateDeviceTask.h"

#include "task/TaskReport.h"
#include "version/UpdateDeviceTask.h"

#include <QCoreApplication>
#include <QVersionNumber>

QUpdateDeviceTask* QUpdateDeviceTask::instance() {
    // Created on the first call and not deleted here, so the pointer stays valid for callers.
    static QUpdateDeviceTask* task = new QUpdateDeviceTask();
    return task;
}

void QUpdateDeviceTask::start(bool force) {
    if (!resetTask(false))
        return;
    attachToken(force);
    startTask(std::make_unique<Moravel::UpdateDeviceTask>());
}

bool QUpdateDeviceTask::isOlder(const QString& running, const QString& required) {
    // By their numbers: as plain text "0.9.27" would order after "0.10.0".
    return QVersionNumber::fromString(running) < QVersionNumber::fromString(required);
}

void QUpdateDeviceTask::callback(const Moravel::TaskReport& report) {
    QMoravelTask::callback(report);
    if (report.kind != Moravel::Kind::Error || report.code != Moravel::UpdateDeviceTask::ERROR_NEED_UPDATE)
        return;
    const QString required = QString::fromStdString(report.requiredVersion);
    // Equal versions stay silent. An empty required text parses to a null version, which is not
    // above the running one, so it is silent too.
    if (isOlder(QCoreApplication::applicationVersion(), required))
        emit versionChanged(required, QString::fromStdString(report.updateMessage));
}
