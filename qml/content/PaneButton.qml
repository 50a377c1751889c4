// A rounded action button with an icon and a bold white caption; grey while disabled.
import QtQuick 2.9
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

Button {
    id: button

    property url icon

    implicitWidth: Math.max(140, caption.implicitWidth + 48)
    implicitHeight: 30
    activeFocusOnTab: true

    Text {
        textFormat: Text.PlainText
        id: caption
        visible: false
        text: button.text
        font.family: "Arial"
        font.bold: true
        font.pixelSize: 13
    }

    style: ButtonStyle {
        background: Rectangle {
            implicitWidth: 140
            implicitHeight: 30
            radius: 15
            color: !control.enabled ? "#bbbbbb" : control.pressed ? "#01889d" : control.hovered ? "#01889d" : "#00b0cc"
        }
        label: Row {
            spacing: 6
            anchors.centerIn: parent
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: button.icon
                sourceSize.width: 16
                sourceSize.height: 16
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                color: "white"
                font.family: "Arial"
                font.bold: true
                font.pixelSize: 13
            }
        }
    }
}
