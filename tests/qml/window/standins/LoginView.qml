// Stands in for the real LoginView while it is not in this tree.
import QtQuick 2.5

Rectangle {
    objectName: "LoginViewStandIn"
    color: "#eeeeee"
    Text {
        anchors.centerIn: parent
        text: "LoginView"
    }
}
