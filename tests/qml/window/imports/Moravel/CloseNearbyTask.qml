pragma Singleton
import QtQuick 2.5

CallLog {
    property string state: ""
    function close() {
        record("close")
    }
}
