// Stand-in for the my-device task manager: the list is whatever a test puts in it.
pragma Singleton
import QtQuick 2.9

QtObject {
    property var taskListModel: []
    property var calls: []

    function reset() {
        calls = []
        taskListModel = []
    }
    function startUploadReq(deviceId, deviceName, profileName, osType, filePaths, destPath) {
        var c = calls
        c.push(["upload", deviceId, deviceName, profileName, osType, filePaths, destPath])
        calls = c
    }
    function startDownloadReq(deviceId, deviceName, profileName, osType, filePaths) {
        var c = calls
        c.push(["download", deviceId, deviceName, profileName, osType, filePaths])
        calls = c
    }
    function close(i) {
        var c = calls
        c.push(["close", i])
        calls = c
    }
}
