// Fetches files of another of the user's devices into this device's folder.
#pragma once

#include "bridge/QMyDeviceTask.h"

class QDownloadReqTask : public QMyDeviceTask {
    Q_OBJECT

public:
    using QMyDeviceTask::QMyDeviceTask;

    Q_INVOKABLE void start(const QString& deviceId, const QString& deviceName, const QString& profileName,
                           const QString& osType, const QStringList& filePaths);
    QString getTransferType() override { return QStringLiteral("my_recv_req"); }
};
