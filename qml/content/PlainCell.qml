// A table cell that shows its value as plain text: names come from files and other devices, and
// a name that looks like markup must not be rendered (or make the window fetch anything).
import QtQuick 2.5

Item {
    property int implicitWidth: label.implicitWidth + 16
    height: Math.max(16, label.implicitHeight)

    Text {
        id: label
        objectName: "cellText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: horizontalAlignment === Text.AlignRight ? 1 : 8
        anchors.rightMargin: horizontalAlignment === Text.AlignRight ? 8 : 1
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        horizontalAlignment: styleData.textAlignment
        elide: styleData.elideMode
        text: styleData.value !== undefined && styleData.value !== null ? String(styleData.value) : ""
        color: styleData.textColor
        renderType: Text.NativeRendering
    }
}
