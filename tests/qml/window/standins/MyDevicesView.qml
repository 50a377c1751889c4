// Stands in for the real MyDevicesView while it is not in this tree.
import QtQuick 2.5

Rectangle {
    objectName: "MyDevicesViewStandIn"
    color: "#eeeeee"
    Text {
        anchors.centerIn: parent
        text: "MyDevicesView"
    }
}
