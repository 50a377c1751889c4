// The background device update and version check (QML UpdateDeviceTask).
#pragma once

#include "bridge/QMoravelTask.h"

class QUpdateDeviceTask : public QMoravelTask {
    Q_OBJECT
public:
    using QMoravelTask::QMoravelTask;

    // The process-wide object that start-up and the interface share.
    static QUpdateDeviceTask* instance();

    Q_INVOKABLE void start(bool force = false);

    // Whether `running` is an older version than `required` ("0.9.27" < "0.10.0").
    static bool isOlder(const QString& running, const QString& required);

signals:
    // The service requires `version` and this program is older.
    void versionChanged(QString version, QString message);

protected:
    void callback(const Moravel::TaskReport& report) override;
};
