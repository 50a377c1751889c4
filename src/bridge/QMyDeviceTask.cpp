/*
 * Keeps the peer of a transfer between the user's devices, set either from the strings a
 * requesting side already has or from the record a responding side receives. The getters read
 * through to it.
 */
#include "bridge/QMyDeviceTask.h"

#include "bridge/PeerDevice.h"

#include "engine/TransferTask.h"
#include "task/StateNames.h"
#include "task/TaskReport.h"

QMyDeviceTask::QMyDeviceTask(QObject* parent) : QTransferTask(parent) {}

QMyDeviceTask::~QMyDeviceTask() = default;

QString QMyDeviceTask::peerDeviceId() const {
    // There is no peer until the first setPeer, hence the check in each getter.
    return peer_ ? peer_->deviceId() : QString();
}

QString QMyDeviceTask::peerDeviceName() const {
    return peer_ ? peer_->deviceName() : QString();
}

QString QMyDeviceTask::peerProfileName() const {
    return peer_ ? peer_->profileName() : QString();
}

QString QMyDeviceTask::peerOSType() const {
    return peer_ ? peer_->osType() : QString();
}

void QMyDeviceTask::setPeer(const QString& deviceId, const QString& deviceName, const QString& profileName,
                            const QString& osType) {
    // The new object is filled before it replaces the old one, so peer_ never holds a half-set
    // device.
    auto peer = QSharedPointer<PeerDevice>::create();
    peer->setDeviceId(deviceId);
    peer->setDeviceName(deviceName);
    peer->setProfileName(profileName);
    peer->setOsType(osType);
    peer_ = peer;
}

void QMyDeviceTask::setPeer(const Moravel::DeviceRecord& record) {
    peer_ = QSharedPointer<PeerDevice>::create(record);
}

void QMyDeviceTask::takeRequester(const Moravel::TaskReport& report) {
    // Both are needed: the requester is dereferenced below, and other reports must not change the
    // peer.
    if (report.code != Moravel::Code::PREPARING_UPDATED_KEY || !report.requester)
        return;
    setPeer(*report.requester);
    // Emitted after the replacement so that bindings read the new peer.
    emit peerDeviceChanged();
}
