// Stand-in for the remote folder listing: records what was asked for.
pragma Singleton
import QtQuick 2.9

QtObject {
    property string state: "ready"
    property var fileListModel: []
    property var calls: []

    function reset() {
        calls = []
        state = "ready"
        fileListModel = []
    }
    function start(deviceId, path, cached) {
        var c = calls
        c.push(["start", deviceId, path, cached === undefined ? true : cached])
        calls = c
        state = "loading"
    }
    function cancel() {
        var c = calls
        c.push(["cancel"])
        calls = c
    }
}
