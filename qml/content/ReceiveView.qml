// The receive pane: a key field and the button that starts receiving its files.
import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Layouts 1.1
import Moravel 1.0

Item {
    id: receiveView

    implicitHeight: 220

    // A key pasted from a message often brings spaces or a line end along; no key holds any.
    function receive() {
        var key = keyField.text.replace(/\s/g, "")
        if (key !== "")
            DownloadTask.start(key)
        keyField.text = ""
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 30
        spacing: 20

        RowLayout {
            Layout.fillWidth: true
            Text {
                textFormat: Text.PlainText
                text: qsTr("Receive")
                font.family: "Arial"
                font.pixelSize: 36
                font.bold: true
                color: "#222222"
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                textFormat: Text.PlainText
                objectName: "invalidKeyText"
                text: qsTr("Invalid Key")
                visible: DownloadTask.state === "wrong_key"
                color: "#ff7360"
                font.family: "Arial"
                font.pixelSize: 12
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 0

            TextField {
                id: keyField
                objectName: "keyField"
                Layout.fillWidth: true
                Layout.preferredHeight: 60
                placeholderText: qsTr("Input key")
                Accessible.name: qsTr("Key to receive")
                font.family: "MalgunGothic"
                font.pixelSize: 18
                font.bold: true
                style: TextFieldStyle {
                    background: Rectangle {
                        border.color: "#00b0cc"
                        border.width: 3
                        color: "white"
                    }
                    padding.left: 12
                }
                onTextChanged: {
                    if (text !== "" && DownloadTask.state === "wrong_key")
                        DownloadTask.state = "ready"
                    transferView.setTask(DownloadTask)
                }
                onAccepted: receiveView.receive()
            }
            FlatButton {
                objectName: "receiveButton"
                Layout.minimumWidth: 106
                Layout.preferredHeight: 60
                iconSource: "../../images/ic_enter.png"
                accessibleName: qsTr("Receive")
                onClicked: receiveView.receive()
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
