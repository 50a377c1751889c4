pragma Singleton
import QtQuick 2.5

CallLog {
    property string state: ""
    signal versionChanged(string version, string message)
    function start(force) {
        record("start", force === true)
    }
}
