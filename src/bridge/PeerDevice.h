// One device of the account or nearby, as the interface lists it.
#pragma once

#include <QObject>
#include <QString>

namespace Moravel {
// A forward declaration is enough because the constructor takes the record by reference; only the
// source file needs its fields.
struct DeviceRecord;
}

// Holds copies of the strings, so it does not depend on the record it was made from. It is used
// both for rows of the device list and as the peer of a transfer in QMyDeviceTask.
class PeerDevice : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY deviceIdChanged)
    Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(QString profileName READ profileName WRITE setProfileName NOTIFY profileNameChanged)
    Q_PROPERTY(QString osType READ osType WRITE setOsType NOTIFY osTypeChanged)
    Q_PROPERTY(QString display READ display CONSTANT)

public:
    // Leaves each string empty, which makes display() return the chooser text.
    PeerDevice() = default;
    explicit PeerDevice(const Moravel::DeviceRecord& record);

    QString deviceId() const { return deviceId_; }
    void setDeviceId(const QString& value);
    QString deviceName() const { return deviceName_; }
    void setDeviceName(const QString& value);
    QString profileName() const { return profileName_; }
    void setProfileName(const QString& value);
    QString osType() const { return osType_; }
    void setOsType(const QString& value);
    // "profile (device)", or the chooser's empty first row.
    QString display() const;

signals:
    // Setters emit these; the constructors fill the fields without emitting.
    void deviceIdChanged();
    void deviceNameChanged();
    void profileNameChanged();
    void osTypeChanged();

private:
    QString deviceId_;
    QString deviceName_;
    QString profileName_;
    QString osType_;
};
