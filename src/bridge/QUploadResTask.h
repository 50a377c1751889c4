// Answers another of the user's devices that asked for files or a folder
// listing of this device.
#pragma once

#include "bridge/QMyDeviceTask.h"

class QUploadResTask : public QMyDeviceTask {
    Q_OBJECT
    Q_PROPERTY(bool isFileList READ isFileList NOTIFY isFileListChanged)

public:
    using QMyDeviceTask::QMyDeviceTask;

    bool isFileList() const { return isFileList_; }
    Q_INVOKABLE void start(const QString& key);
    QString getTransferType() override { return QStringLiteral("my_send_res"); }

signals:
    void isFileListChanged();

protected:
    void callback(const Moravel::TaskReport& report) override;

private:
    bool isFileList_ = false;
};
