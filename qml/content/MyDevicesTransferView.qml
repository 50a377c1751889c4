// The list of transfers to and from the user's own devices, one card per transfer, with their file
// lists in a small window; every finished transfer is recorded in the history once.
import QtQuick 2.9
import QtQml.Models 2.2
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Layouts 1.3
import QtQuick.Window 2.2
import Moravel 1.0
import "WindowFunctions.js" as WindowFunctions

Item {
    id: view

    property string selectedTab: "all" // "all", "send" or "recv"
    property string localDirUrl
    property string remoteDirPath
    property alias fileWindow: fileWindow
    property alias cardList: cardList

    function typeOf(task) {
        return task ? task.getTransferType() : ""
    }

    function isListingAnswer(task) {
        return typeOf(task).indexOf("_res") >= 0 && task.isFileList === true
    }

    function cardShown(task) {
        var type = typeOf(task)
        if (isListingAnswer(task))
            return false
        if (selectedTab === "send" && type.indexOf("recv") >= 0)
            return false
        if (selectedTab === "recv" && type.indexOf("send") >= 0)
            return false
        return true
    }

    function localPath(url) {
        return WindowFunctions.filePath(String(url), Qt.platform.os === "windows")
    }

    function sizeText(n) {
        return WindowFunctions.fileSizeString(n)
    }

    function withoutLeadingSlash(name) {
        name = name === undefined || name === null ? "" : String(name)
        return name.charAt(0) === "/" ? name.substring(1) : name
    }

    function record(task) {
        if (isListingAnswer(task))
            return
        var type = typeOf(task)
        var folder = type.indexOf("send") >= 0 ? remoteDirPath : localPath(localDirUrl)
        var files = []
        var items = task.fileListModel
        for (var i = 0; items && i < items.length; ++i)
            files.push({name: withoutLeadingSlash(items[i].name), size: items[i].size})
        // These transfers have no key, link or expiry.
        var id = historyModel.addHistory("", "", type, task.finishedResult, task.count, task.totalCount,
                                         task.totalSize, "", folder)
        historyModel.addHistoryFiles(id, files)
        historyModel.addHistoryPeer(id, task.peerDeviceId, task.peerDeviceName, task.peerProfileName,
                                    task.peerOSType)
        task.state = "ready"
    }

    function showFiles(task) {
        var to = typeOf(task).indexOf("send") >= 0
        fileWindow.task = task
        fileWindow.title = (to ? qsTr("To: %1 / %2") : qsTr("From: %1 / %2")).arg(task.peerProfileName).arg(
                    task.peerDeviceName)
        fileWindow.show()
        fileWindow.raise()
    }

    function openFolder(task) {
        var folder = task.targetPath !== "" ? task.targetPath : String(localDirUrl)
        var items = task.fileListModel
        var name = items && items.length === 1 ? withoutLeadingSlash(items[0].name) : ""
        Launcher.openFolder(folder, name)
    }

    // Recording listens to every transfer, shown or not.
    Instantiator {
        model: TaskMgr.taskListModel
        delegate: Connections {
            target: modelData
            function onStateChanged() {
                var state = modelData.state
                if (state === "done" || state === "cancel" || state === "error")
                    view.record(modelData)
            }
        }
    }

    Rectangle {
        id: header
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
        }
        height: 50
        color: "white"
        border.color: "#cccccc"
        border.width: 1

        Row {
            anchors {
                left: parent.left
                leftMargin: 22
                verticalCenter: parent.verticalCenter
            }
            spacing: 10

            Repeater {
                model: [
                    {key: "all", text: qsTr("All Files")},
                    {key: "send", text: qsTr("Upload Files")},
                    {key: "recv", text: qsTr("Get Files")}
                ]
                delegate: Row {
                    spacing: 10
                    Text {
                        textFormat: Text.PlainText
                        visible: index > 0
                        text: "|"
                        color: "#aaaaaa"
                        font.family: "Arial"
                        font.pixelSize: 14
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "tab_" + modelData.key
                        text: modelData.text
                        color: view.selectedTab === modelData.key ? "#444444" : "#aaaaaa"
                        font.family: "Arial"
                        font.bold: true
                        font.pixelSize: 14
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: view.selectedTab = modelData.key
                        }
                    }
                }
            }
        }
    }

    ListView {
        id: cardList
        objectName: "cardList"
        anchors {
            left: parent.left
            right: parent.right
            top: header.bottom
            bottom: parent.bottom
            leftMargin: 20
            rightMargin: 20
        }
        clip: true
        model: TaskMgr.taskListModel

        delegate: Item {
            id: card
            property var task: modelData
            property bool shown: view.cardShown(task)
            property bool ended: task.finishedTime !== ""
            property bool sending: view.typeOf(task).indexOf("send") >= 0

            objectName: "card" + index
            width: cardList.width
            height: shown ? content.implicitHeight + 70 : 0
            visible: shown

            Rectangle {
                anchors {
                    fill: parent
                    topMargin: 20
                }
                border.color: "#999999"
                border.width: 1
                color: "white"

                RowLayout {
                    id: content
                    anchors {
                        fill: parent
                        margins: 20
                    }
                    spacing: 16

                    Image {
                        Layout.alignment: Qt.AlignTop
                        source: card.sending ? "../../images/ic_send.png" : "../../images/ic_receive.png"
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 8

                        RowLayout {
                            Layout.fillWidth: true
                            Image {
                                source: card.task.peerOSType === "ios" || card.task.peerOSType === "android"
                                        ? "../../images/ic_mobile.png" : "../../images/ic_pc.png"
                            }
                            Text {
                                textFormat: Text.PlainText
                                objectName: "peerName"
                                Layout.fillWidth: true
                                text: card.task.peerProfileName + " / " + card.task.peerDeviceName
                                elide: Text.ElideRight
                                color: "#444444"
                                font.family: "Arial"
                                font.bold: true
                                font.pixelSize: 16
                            }
                            Image {
                                objectName: "closeImage"
                                visible: card.ended
                                source: "../../images/btn_close_normal.png"
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: TaskMgr.close(index)
                                }
                            }
                        }

                        Text {
                            textFormat: Text.PlainText
                            objectName: "fileListLink"
                            text: qsTr("View file list (%1 files)").arg(card.task.totalCount)
                            color: "#00b0cc"
                            font.family: "Arial"
                            font.pixelSize: 14
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: view.showFiles(card.task)
                            }
                        }

                        Rectangle {
                            Layout.fillWidth: true
                            height: 4
                            color: "#eeeeee"
                            Rectangle {
                                objectName: "progressFill"
                                anchors {
                                    left: parent.left
                                    top: parent.top
                                    bottom: parent.bottom
                                }
                                width: parent.width * Math.min(card.task.totalProgress, 100) / 100
                                color: "#00b0cc"
                            }
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                textFormat: Text.PlainText
                                objectName: "statusLeft"
                                Layout.fillWidth: true
                                text: card.ended ? card.task.finishedResult : card.task.totalProgress + "%"
                                color: card.ended ? "#ff7360" : "#444444"
                                font.family: "Arial"
                                font.pixelSize: 14
                            }
                            Text {
                                textFormat: Text.PlainText
                                objectName: "statusRight"
                                text: card.ended ? card.task.finishedTime
                                                 : "(" + card.task.count + "/" + card.task.totalCount + ")  "
                                                   + view.sizeText(card.task.sent) + "/"
                                                   + view.sizeText(card.task.totalSize)
                                color: "#999999"
                                font.family: "Arial"
                                font.pixelSize: 14
                            }
                        }

                        RowLayout {
                            Layout.alignment: Qt.AlignRight
                            spacing: 10
                            CardButton {
                                objectName: "cancelButton"
                                visible: !card.ended
                                text: qsTr("Cancel")
                                onClicked: card.task.cancel()
                            }
                            CardButton {
                                objectName: "openFolderButton"
                                visible: !card.sending
                                text: qsTr("Open Folder")
                                onClicked: view.openFolder(card.task)
                            }
                        }
                    }
                }
            }
        }
    }

    Window {
        id: fileWindow
        property var task: null
        objectName: "fileWindow"
        width: 480
        height: 250
        minimumWidth: 480
        minimumHeight: 250
        Shortcut {
            sequence: "Esc"
            onActivated: fileWindow.close()
        }
        TransferFileView {
            anchors.fill: parent
            task: fileWindow.task
        }
    }
}
