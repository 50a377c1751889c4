// Lists the account's devices (QML GetDeviceListTask); the first row is the
// chooser's empty "(Select Remote Device)".
#pragma once

#include "bridge/QTransferTask.h"

class QGetDeviceListTask : public QTransferTask {
    Q_OBJECT
    Q_PROPERTY(QVariant deviceModel READ deviceModel NOTIFY deviceModelChanged)

public:
    using QTransferTask::QTransferTask;
    ~QGetDeviceListTask() override;

    QVariant deviceModel() const { return QVariant::fromValue(deviceItems_); }
    Q_INVOKABLE void start();

signals:
    void deviceModelChanged();

protected:
    // Only the base handling: the transfer counters and texts stay as they are.
    void callback(const Moravel::TaskReport& report) override;

private:
    QList<QObject*> deviceItems_; // owned
};
