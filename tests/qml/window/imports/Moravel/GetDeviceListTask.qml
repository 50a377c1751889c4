pragma Singleton
import QtQuick 2.5

CallLog {
    property string state: "ready"
    property var deviceModel: []
    function start() { record("start") }
}
