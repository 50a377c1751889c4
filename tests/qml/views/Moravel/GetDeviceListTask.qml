// Stand-in for the account's device list: the placeholder first, then the devices a test sets.
pragma Singleton
import QtQuick 2.9

QtObject {
    property string state: "ready"
    property var deviceModel: []
    property int starts: 0

    function start() {
        starts += 1
    }
}
