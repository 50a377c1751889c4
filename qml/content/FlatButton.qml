// A flat button with a coloured, optionally rounded background, an optional icon and a caption.
import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

Button {
    id: button

    property color color: "#00b0cc"
    property color hoverColor: Qt.darker(color, 1.15)
    property color disabledColor: color
    property color textColor: "white"
    property color disabledTextColor: "#4cd8ef"
    property int radius: 0
    property int fontSize: 14
    property bool bold: false
    property string fontFamily: "Arial"

    // Tab reaches it, its frame shows the focus, and Enter works as Space does. An icon-only
    // button is named for screen readers by accessibleName.
    property string accessibleName: text
    property color focusColor: "#1d2d37"
    activeFocusOnTab: true
    Accessible.name: accessibleName !== "" ? accessibleName : tooltip
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()

    function activate() {
        if (!enabled)
            return
        if (action)
            action.trigger(button)
        else
            clicked()
    }

    style: ButtonStyle {
        background: Rectangle {
            radius: button.radius
            color: !control.enabled ? button.disabledColor : (control.hovered || control.pressed)
                                      ? button.hoverColor : button.color
            border.color: button.focusColor
            border.width: control.activeFocus ? 2 : 0
        }
        label: Item {
            implicitWidth: content.implicitWidth
            implicitHeight: content.implicitHeight
            Row {
                id: content
                spacing: 6
                anchors.centerIn: parent
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    source: control.iconSource
                    visible: source != ""
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: control.text
                    visible: text !== ""
                    color: control.enabled ? button.textColor : button.disabledTextColor
                    font.family: button.fontFamily
                    font.pixelSize: button.fontSize
                    font.bold: button.bold
                }
            }
        }
    }
}
