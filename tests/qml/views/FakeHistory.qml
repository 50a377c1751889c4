// Records what the views add to the history.
import QtQuick 2.9

QtObject {
    property var records: []
    property var files: []
    property var peers: []

    function reset() {
        records = []
        files = []
        peers = []
    }
    function addHistory(key, link, type, result, count, totalCount, totalSize, expirationTime, targetPath) {
        var r = records
        r.push([key, link, type, result, count, totalCount, totalSize, expirationTime, targetPath])
        records = r
        return r.length
    }
    function addHistoryFiles(historyId, list) {
        var f = files
        f.push([historyId, list])
        files = f
    }
    function addHistoryPeer(historyId, deviceId, deviceName, profileName, osType) {
        var p = peers
        p.push([historyId, deviceId, deviceName, profileName, osType])
        peers = p
    }
}
