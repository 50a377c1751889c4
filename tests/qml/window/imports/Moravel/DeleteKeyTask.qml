pragma Singleton
import QtQuick 2.5

CallLog {
    property string state: ""
    function start(key) {
        record("start", key)
    }
}
