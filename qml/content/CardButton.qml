// A button of a transfer card: at least 140 × 40, bold 18-pixel caption.
import QtQuick 2.9
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

Button {
    implicitWidth: 140
    implicitHeight: 40
    activeFocusOnTab: true
    style: ButtonStyle {
        background: Rectangle {
            implicitWidth: 140
            implicitHeight: 40
            color: control.pressed || control.hovered ? "#f2f2f2" : "white"
            border.color: "#999999"
            border.width: 1
        }
        label: Text {
            textFormat: Text.PlainText
            text: control.text
            color: "#444444"
            font.family: "Arial"
            font.bold: true
            font.pixelSize: 18
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
