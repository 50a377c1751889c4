// Receives files that another of the user's devices sends to this one.
#pragma once

#include "bridge/QMyDeviceTask.h"

class QDownloadResTask : public QMyDeviceTask {
    Q_OBJECT

public:
    using QMyDeviceTask::QMyDeviceTask;

    Q_INVOKABLE void start(const QString& key);
    QString getTransferType() override { return QStringLiteral("my_recv_res"); }

protected:
    void callback(const Moravel::TaskReport& report) override;
};
