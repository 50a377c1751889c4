// Stands in for the real SettingView while it is not in this tree.
import QtQuick 2.5

Rectangle {
    objectName: "SettingViewStandIn"
    color: "#eeeeee"
    Text {
        anchors.centerIn: parent
        text: "SettingView"
    }
}
