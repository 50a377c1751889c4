/*
 * Starts the answer to a request by its key, and takes the requester and the kind of request from
 * the later PREPARING_UPDATED_KEY report.
 */
#include "bridge/QUploadResTask.h"

#include "mydevice/UploadResTask.h"
#include "task/StateNames.h"
#include "task/TaskReport.h"

void QUploadResTask::start(const QString& key) {
    if (!resetTask(false))
        return;
    attachToken(false);
    startTask(std::make_unique<Moravel::UploadResTask>(key.toStdWString()));
}

void QUploadResTask::callback(const Moravel::TaskReport& report) {
    QMyDeviceTask::callback(report);
    if (report.code != Moravel::Code::PREPARING_UPDATED_KEY)
        return;
    takeRequester(report);
    isFileList_ = report.isListRequest;
    emit isFileListChanged();
}
