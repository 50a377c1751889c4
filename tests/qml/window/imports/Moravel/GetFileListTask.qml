pragma Singleton
import QtQuick 2.5

CallLog {
    property string state: "ready"
    property var fileListModel: []
    function start(deviceId, path, cached) { record("start", deviceId, path, cached === true) }
    function cancel() { record("cancel") }
}
