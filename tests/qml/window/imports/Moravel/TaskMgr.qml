pragma Singleton
import QtQuick 2.5

CallLog {
    property var taskListModel: []
    function startUploadReq(deviceId, deviceName, profileName, osType, filePaths, destPath) { record("startUploadReq", deviceId) }
    function startDownloadReq(deviceId, deviceName, profileName, osType, filePaths) { record("startDownloadReq", deviceId) }
    function startUploadRes(key) { record("startUploadRes", key) }
    function startDownloadRes(key) { record("startDownloadRes", key) }
    function close(i) { record("close", i) }
    function clear() { record("clear") }
}
