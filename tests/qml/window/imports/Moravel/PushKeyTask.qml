pragma Singleton
import QtQuick 2.5

CallLog {
    property string state: ""
    function pushKey(key, deviceId) {
        record("pushKey", key, deviceId)
        state = "pushing"
    }
}
