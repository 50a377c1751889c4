pragma Singleton
import QtQuick 2.5

// Devices are plain objects with osType, profileName, deviceName and deviceId.
CallLog {
    property string state: ""
    property var peerDeviceModel: []
    property var found: []
    function start() {
        record("start")
        peerDeviceModel = found
    }
    function getProfileName(row) {
        return row >= 0 && row < peerDeviceModel.length ? peerDeviceModel[row].profileName : ""
    }
    function getDeviceId(row) {
        return row >= 0 && row < peerDeviceModel.length ? peerDeviceModel[row].deviceId : ""
    }
    function clearPeerDevices() {
        peerDeviceModel = []
    }
}
