// Sends files to a folder of another of the user's devices.
#pragma once

#include "bridge/QMyDeviceTask.h"

class QUploadReqTask : public QMyDeviceTask {
    Q_OBJECT

public:
    using QMyDeviceTask::QMyDeviceTask;

    Q_INVOKABLE void start(const QString& deviceId, const QString& deviceName, const QString& profileName,
                           const QString& osType, const QStringList& filePaths, const QString& destPath);
    QString getTransferType() override { return QStringLiteral("my_send_req"); }
};
