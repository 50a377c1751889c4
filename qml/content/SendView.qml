// The send pane: the files chosen for sending and the "Send" and "Save 24hr" buttons.
import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Layouts 1.1
import Moravel 1.0

Item {
    id: sendView

    state: UploadTask.state
    implicitHeight: 329

    onStateChanged: {
        if (state === "ready") {
            fileModel.clear()
            transferView.skippedText = ""
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 30
        anchors.bottomMargin: sendButtons.visible ? sendButtons.height + 20 : 30
        spacing: 20

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: qsTr("Send")
                font.family: "Arial"
                font.pixelSize: 36
                font.bold: true
                color: "#222222"
            }
            FlatButton {
                objectName: "addFilesButton"
                Layout.minimumWidth: 103
                Layout.minimumHeight: 30
                radius: 15
                color: "#ff7360"
                text: qsTr("Add files")
                iconSource: "../../images/ic_add.png"
                onClicked: {
                    transferView.setTask(UploadTask)
                    fileDialog.open()
                }
            }
            FlatButton {
                objectName: "resetButton"
                Layout.minimumWidth: 93
                Layout.minimumHeight: 30
                radius: 15
                color: "#ff7360"
                text: qsTr("Reset")
                iconSource: "../../images/ic_delete.png"
                onClicked: {
                    fileModel.clear()
                    transferView.skippedText = ""
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 200
            objectName: "sendListFrame"
            // Files dragged over the view land here: the list shows it.
            border.color: transferView.dropping ? "#ff7360" : "#00b0cc"
            border.width: transferView.dropping ? 3 : 1
            color: transferView.dropping ? "#e8f9fc" : "white"

            Column {
                objectName: "dropHint"
                anchors.centerIn: parent
                spacing: 10
                visible: fileModel.count === 0
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "../../images/ic_add_file.png"
                }
                Text {
                    textFormat: Text.PlainText
                    text: qsTr("Drop files here")
                    color: "#999999"
                    font.family: "Arial"
                    font.pixelSize: 18
                }
            }

            TableView {
                id: fileTable
                itemDelegate: PlainCell {}
                objectName: "sendFileTable"
                Accessible.name: qsTr("Files to send")
                anchors.fill: parent
                anchors.margins: 1
                visible: fileModel.count > 0
                model: fileModel
                frameVisible: false
                TableViewColumn {
                    role: "name"
                    title: qsTr("File Name")
                    width: 394
                    elideMode: Text.ElideRight
                }
                TableViewColumn {
                    role: "size"
                    title: qsTr("Size")
                    width: 83
                    elideMode: Text.ElideRight
                    delegate: Text {
                        textFormat: Text.PlainText
                        text: getFileSizeString(styleData.value)
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        font.family: "Arial"
                        color: styleData.textColor
                    }
                }
                rowDelegate: Rectangle {
                    height: 30
                    color: styleData.selected ? "lightsteelblue" : "white"
                }
                // Delete or Backspace takes the selected files off the list.
                Keys.onPressed: {
                    if (event.key !== Qt.Key_Delete && event.key !== Qt.Key_Backspace)
                        return
                    var rows = []
                    selection.forEach(function (row) {
                        rows.push(row)
                    })
                    selection.clear()
                    rows.sort(function (a, b) {
                        return b - a
                    })
                    for (var i = 0; i < rows.length; ++i)
                        transferView.removeFile(rows[i])
                    event.accepted = true
                }
            }

            // What the last drop left out; a click puts the note away.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 1
                height: skippedNote.implicitHeight + 8
                visible: transferView.skippedText !== ""
                color: "#fff1ef"
                Text {
                    id: skippedNote
                    objectName: "skippedText"
                    textFormat: Text.PlainText
                    anchors.fill: parent
                    anchors.margins: 4
                    text: transferView.skippedText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: "#ff7360"
                    font.family: "Arial"
                    font.pixelSize: 12
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: transferView.skippedText = ""
                }
            }
        }
    }

    RowLayout {
        id: sendButtons
        objectName: "sendButtons"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 30
        anchors.rightMargin: 30
        anchors.bottom: parent.bottom
        height: 60
        spacing: 0
        visible: sendView.state === "ready"
        z: 1

        FlatButton {
            objectName: "sendButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.preferredHeight: 60
            enabled: fileModel.count > 0
            text: qsTr("Send")
            iconSource: "../../images/ic_send.png"
            fontSize: 20
            bold: true
            onClicked: {
                UploadTask.upload = false
                sendFiles()
            }
        }
        FlatButton {
            objectName: "save24Button"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.preferredHeight: 60
            enabled: fileModel.count > 0
            color: "#0096ad"
            disabledColor: "#0096ad"
            text: qsTr("Save 24hr")
            iconSource: "../../images/ic_save24hr.png"
            fontSize: 20
            bold: true
            onClicked: {
                UploadTask.upload = true
                sendFiles()
            }
            Image {
                anchors.fill: parent
                source: "../../images/btn_shadow.png"
                fillMode: Image.Stretch
                opacity: 0.5
            }
        }
    }
}
