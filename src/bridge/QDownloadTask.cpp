/*
 * Starts a download by key and adds one state of its own to the common transfer handling, for a
 * key that does not exist.
 */
#include "bridge/QDownloadTask.h"

#include "engine/DownloadTask.h"
#include "task/TaskReport.h"

QDownloadTask::QDownloadTask(QObject* parent) : QTransferTask(parent) {}

void QDownloadTask::start(const QString& key) {
    if (!resetTask(false))
        return;
    attachToken(false);
    key_ = key;
    emit keyChanged();
    resetProgress();
    emit progressChanged();
    startTask(std::make_unique<Moravel::DownloadTask>(key.toStdWString()));
}

void QDownloadTask::callback(const Moravel::TaskReport& report) {
    QTransferTask::callback(report);
    // Checked after the base handling, so for this report "wrong_key" is the last state set.
    if (report.code == Moravel::DownloadTask::ERROR_NO_EXIST_KEY && report.kind == 2)
        setState(QStringLiteral("wrong_key"));
}
