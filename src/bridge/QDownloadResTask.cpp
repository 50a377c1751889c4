/*
 * Runs the answering side of a transfer for a given key; the peer is not known at the start but
 * arrives in a report.
 */
#include "bridge/QDownloadResTask.h"

#include "settings/QMoravelSettings.h"

#include "mydevice/DownloadResTask.h"
#include "task/TaskReport.h"

void QDownloadResTask::start(const QString& key) {
    if (!resetTask(false))
        return;
    attachToken(false);
    targetPath_ = QMoravelSettings::instance()->myDirectoryPath();
    startTask(std::make_unique<Moravel::DownloadResTask>(key.toStdWString()));
}

void QDownloadResTask::callback(const Moravel::TaskReport& report) {
    QMyDeviceTask::callback(report);
    // Does nothing unless the report is the key update and carries a requester.
    takeRequester(report);
}
