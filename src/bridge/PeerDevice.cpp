/*
 * Turns a core device record into Qt strings that QML can bind to, and builds the one-line label
 * shown for it.
 */
#include "bridge/PeerDevice.h"

#include "task/DeviceRecord.h"

PeerDevice::PeerDevice(const Moravel::DeviceRecord& record)
    : deviceId_(QString::fromStdString(record.deviceId)),
      deviceName_(QString::fromStdString(record.deviceName)),
      profileName_(QString::fromStdWString(record.profileName)),
      osType_(QString::fromStdString(record.osType)) {}

// Emits even when the value is unchanged, as the other setters do.
void PeerDevice::setDeviceId(const QString& value) {
    deviceId_ = value;
    emit deviceIdChanged();
}

void PeerDevice::setDeviceName(const QString& value) {
    deviceName_ = value;
    emit deviceNameChanged();
}

void PeerDevice::setProfileName(const QString& value) {
    profileName_ = value;
    emit profileNameChanged();
}

void PeerDevice::setOsType(const QString& value) {
    osType_ = value;
    emit osTypeChanged();
}

// The profile name alone decides: "Ann" on "PC" reads "Ann (PC)", while an empty profile name
// gives the chooser text.
QString PeerDevice::display() const {
    if (profileName_.isEmpty())
        return tr("(Select Remote Device)");
    return profileName_ + QStringLiteral(" (") + deviceName_ + QLatin1Char(')');
}
