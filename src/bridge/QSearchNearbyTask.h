// Finds devices near this one (QML SearchNearbyTask).
#pragma once

#include "bridge/QMoravelTask.h"

#include <QList>
#include <QVariant>

class QSearchNearbyTask : public QMoravelTask {
    Q_OBJECT
    Q_PROPERTY(QVariant peerDeviceModel READ peerDeviceModel NOTIFY peerDeviceModelChanged)

public:
    using QMoravelTask::QMoravelTask;
    ~QSearchNearbyTask() override;

    // The variant carries the pointers, not copies of the devices. They go away after
    // clearPeerDevices, so read the model again on peerDeviceModelChanged.
    QVariant peerDeviceModel() const { return QVariant::fromValue(peerDevices_); }

    Q_INVOKABLE void start();
    Q_INVOKABLE QString getProfileName(int row) const;
    Q_INVOKABLE QString getDeviceId(int row) const;
    Q_INVOKABLE void clearPeerDevices();

signals:
    void peerDeviceModelChanged();

protected:
    void callback(const Moravel::TaskReport& report) override;

private:
    // The row getters cast the elements to PeerDevice unchecked, so put no other type in here.
    QList<QObject*> peerDevices_; // owned
};
