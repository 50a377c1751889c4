// A transfer with another of the user's devices: the peer device and the
// folder the files go to besides the transfer's progress.
#pragma once

#include "bridge/QTransferTask.h"

#include <QSharedPointer>

class PeerDevice;

namespace Moravel {
struct DeviceRecord;
}

class QMyDeviceTask : public QTransferTask {
    Q_OBJECT
    Q_PROPERTY(QString targetPath READ targetPath CONSTANT)
    Q_PROPERTY(QString peerDeviceId READ peerDeviceId NOTIFY peerDeviceChanged)
    Q_PROPERTY(QString peerDeviceName READ peerDeviceName NOTIFY peerDeviceChanged)
    Q_PROPERTY(QString peerProfileName READ peerProfileName NOTIFY peerDeviceChanged)
    Q_PROPERTY(QString peerOSType READ peerOSType NOTIFY peerDeviceChanged)

public:
    explicit QMyDeviceTask(QObject* parent = nullptr);
    ~QMyDeviceTask() override;

    QString targetPath() const { return targetPath_; }
    // Each reads "" while there is no peer.
    QString peerDeviceId() const;
    QString peerDeviceName() const;
    QString peerProfileName() const;
    QString peerOSType() const;

signals:
    void peerDeviceChanged();

protected:
    // Replaces the peer; the caller emits peerDeviceChanged() where it should.
    void setPeer(const QString& deviceId, const QString& deviceName, const QString& profileName,
                 const QString& osType);
    void setPeer(const Moravel::DeviceRecord& record);
    // On the key report of a responding side: the requesting device becomes the peer.
    void takeRequester(const Moravel::TaskReport& report);

    QString targetPath_;

private:
    QSharedPointer<PeerDevice> peer_;
};
