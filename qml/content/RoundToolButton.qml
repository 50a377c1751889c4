// A round 30 × 30 button showing one icon, used in the cyan pane headers.
import QtQuick 2.9
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

Button {
    id: button

    property url icon

    implicitWidth: 30
    implicitHeight: 30
    activeFocusOnTab: true
    Accessible.name: tooltip
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    style: ButtonStyle {
        background: Rectangle {
            implicitWidth: 30
            implicitHeight: 30
            radius: 15
            color: control.pressed ? "#008ea5" : control.hovered ? "#33c8e0" : "#00a3bd"
            border.color: control.activeFocus ? "#ff7360" : "white"
            border.width: control.activeFocus ? 2 : 1
            Image {
                anchors.centerIn: parent
                source: button.icon
                sourceSize.width: 18
                sourceSize.height: 18
            }
        }
        label: Item {}
    }
}
