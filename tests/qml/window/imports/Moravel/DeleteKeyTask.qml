pragma Singleton
import QtQuick 2.5

CallLog {
    property string state: ""
    signal keyDeleted(string key, bool deleted)
    function start(key) {
        record("start", key)
    }
}
