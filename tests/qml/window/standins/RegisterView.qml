// Stands in for the real RegisterView while it is not in this tree.
import QtQuick 2.5

Rectangle {
    objectName: "RegisterViewStandIn"
    color: "#eeeeee"
    Text {
        anchors.centerIn: parent
        text: "RegisterView"
    }
}
