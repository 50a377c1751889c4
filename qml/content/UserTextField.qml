// The text field of the sign-in and sign-up forms: a cyan frame open at the bottom, so that stacked
// fields share their lines, and a coral "*" marker at its right end for an input error.
import QtQuick 2.9
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Layouts 1.3

TextField {
    id: field

    property bool marked: false
    // A reader names the field by what it asks for, as the placeholder shows it.
    Accessible.name: placeholderText

    Layout.fillWidth: true
    Layout.minimumHeight: 48
    implicitHeight: 48
    font.family: "Arial"
    font.pixelSize: 14

    style: TextFieldStyle {
        textColor: "#444444"
        placeholderTextColor: "#999999"
        padding.left: 12
        padding.right: 20
        background: Item {
            implicitHeight: 48
            Rectangle {
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: 1
                color: "#00b0cc"
            }
            Rectangle {
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                width: 1
                color: "#00b0cc"
            }
            Rectangle {
                anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                width: 1
                color: "#00b0cc"
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        objectName: "marker"
        anchors { right: parent.right; rightMargin: 5; verticalCenter: parent.verticalCenter }
        visible: field.marked
        text: "*"
        color: "#ff7360"
        font.family: "Arial"
        font.pixelSize: 14
    }
}
