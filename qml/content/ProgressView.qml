// Progress and outcome of the followed transfer: totals, the stored upload's key box, the files.
import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.1
import Moravel 1.0
import "WindowFunctions.js" as WindowFunctions

Item {
    id: progressView

    property var task: UploadTask
    readonly property string filename: task.filename
    readonly property int progress: task.progress
    readonly property int totalProgress: task.totalProgress
    readonly property string transferType: task.getTransferType()
    readonly property bool storedUpload: transferType === "send" && task.upload === true

    state: task.state

    // The link as far as it is known: the short form once it came, else the full one.
    readonly property string shownLink: task.linkShortUrl || task.linkUrl || ""

    // What ended the transfer, in words a person can act on.
    function outcomeText() {
        var failure = task.failure || ""
        var refused = task.refusedNames || []
        switch (state) {
        case "done":
            return transferType === "send" ? (task.upload ? qsTr("Done: the files are stored for 24 hours.")
                                                          : qsTr("Done: every file was sent."))
                                           : qsTr("Done: every file was received.")
        case "cancel":
            return qsTr("Cancelled: the transfer was stopped before it ended.")
        case "error":
            break
        default:
            return ""
        }
        if (refused.length > 0)
            return qsTr("Failed: these names were refused: %1").arg(refused.join(", "))
        switch (failure) {
        case "ERROR_NO_EXIST_KEY":
            return qsTr("Failed: the key is wrong or has expired.")
        case "ERROR_FILE_NO_DISK_SPACE":
            return qsTr("Failed: the disk is full. Free some space and receive the key again.")
        case "ERROR_FILE_NO_DOWNLOAD_PATH":
            return qsTr("Failed: the download folder cannot be written. Choose another one in the settings.")
        case "ERROR_SERVER_NETWORK":
            return qsTr("Failed: the service cannot be reached. Check the network and try again.")
        case "ERROR_SERVER_WRONG_PROTOCOL":
            return qsTr("Failed: the service gave an answer this program does not understand.")
        case "ERROR_SERVER_AUTHENTICATAION":
            return qsTr("Failed: the service refused this device. Try again in a moment.")
        case "ERROR_NO_EXIST_FILE":
            return qsTr("Failed: a file to send could not be read.")
        case "ERROR_TOO_MANY_FILES":
            return qsTr("Failed: too many files: %1, the service accepts at most %2").arg(task.listedFiles).arg(
                        task.maxFiles)
        case "ERROR_NO_REQUEST":
            return qsTr("Failed: the service gave no key for these files.")
        }
        return qsTr("Failed: the other device went away before the transfer ended.")
    }

    // How a running transfer is doing: waiting for a lost peer, or its speed and time left.
    function runningText() {
        if (state !== "transfer")
            return ""
        if (task.paused)
            return qsTr("Connection lost, waiting for the other device, try %1 of %2").arg(task.pass).arg(
                        task.passLimit)
        var speed = task.speed || 0
        if (speed <= 0)
            return ""
        var left = Math.max(0, task.totalSize - task.totalSent)
        return qsTr("%1/s, %2 left").arg(getFileSizeString(Math.round(speed))).arg(
                    WindowFunctions.durationText(Math.ceil(left / speed)))
    }

    function expiryText(seconds) {
        return seconds ? new Date(seconds * 1000).toLocaleString(Qt.locale(), Locale.ShortFormat) : ""
    }

    MessageDialog {
        id: cancelDialog
        title: qsTr("Cancel")
        text: qsTr("Do you really want to cancel this transmission?")
        icon: StandardIcon.Question
        standardButtons: StandardButton.Ok | StandardButton.Cancel
        onAccepted: progressView.task.cancel()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 30
        anchors.bottomMargin: 50
        spacing: 20

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Image {
                source: transferType === "send" ? (task.upload ? "../../images/ic_save24hr.png"
                                                               : "../../images/ic_send.png")
                                                : "../../images/ic_receive.png"
            }
            Text {
                textFormat: Text.PlainText
                objectName: "progressTitle"
                Layout.fillWidth: true
                text: transferType === "send" ? (task.upload ? qsTr("Save 24hr") : qsTr("Send Files"))
                                              : qsTr("Receive Files")
                font.family: "Arial"
                font.pixelSize: 36
                font.bold: true
                color: "#222222"
            }
            Text {
                textFormat: Text.PlainText
                objectName: "totalProgressText"
                text: totalProgress + "%"
                color: "#ff7360"
                font.family: "Arial"
                font.pixelSize: 36
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Rectangle {
                Layout.fillWidth: true
                height: 20
                color: "#b8eef7"
                Rectangle {
                    height: parent.height
                    width: parent.width * Math.min(100, Math.max(0, totalProgress)) / 100
                    color: "#00b0cc"
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "sizeText"
                Layout.alignment: Qt.AlignRight
                text: getFileSizeString(task.sent) + " / " + getFileSizeString(task.totalSize) + " (" + task.count
                      + "/" + task.totalCount + ")  "
                color: "#999999"
                font.family: "Arial"
                font.pixelSize: 14
            }
            Text {
                objectName: "outcomeText"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: text !== ""
                text: progressView.state === "transfer" ? runningText() : outcomeText()
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: progressView.state === "done" || progressView.state === "transfer" ? "#444444" : "#ff7360"
                font.family: "Arial"
                font.pixelSize: 14
            }
        }

        Rectangle {
            objectName: "storedUploadBox"
            Layout.fillWidth: true
            Layout.minimumHeight: 100
            visible: storedUpload
            border.color: "#00b0cc"
            border.width: 1
            RowLayout {
                anchors.fill: parent
                anchors.margins: 10
                spacing: 16
                Text {
                    textFormat: Text.PlainText
                    objectName: "storedKeyText"
                    text: task.key || ""
                    color: "#00cced"
                    font.family: "Arial"
                    font.pixelSize: 36
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        objectName: "shortLinkText"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: qsTr("URL : %1").arg(shownLink)
                        color: "#444444"
                        font.family: "Arial"
                        font.pixelSize: 14
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: qsTr("EXP : %1").arg(expiryText(task.expiration_time))
                        color: "#444444"
                        font.family: "Arial"
                        font.pixelSize: 14
                    }
                    Row {
                        spacing: 8
                        FlatButton {
                            objectName: "copyKeyButton"
                            width: 92
                            height: 18
                            radius: 9
                            fontSize: 12
                            text: qsTr("Copy Key")
                            onClicked: {
                                if (task.key !== "??????")
                                    copyText.copyToClipboard(task.key)
                            }
                        }
                        FlatButton {
                            objectName: "copyLinkButton"
                            width: 92
                            height: 18
                            radius: 9
                            fontSize: 12
                            text: qsTr("Copy Link")
                            onClicked: {
                                if (shownLink !== "")
                                    copyText.copyToClipboard(shownLink)
                            }
                        }
                    }
                }
            }
        }

        TableView {
            id: fileTable
            itemDelegate: PlainCell {}
            objectName: "progressFileTable"
            Accessible.name: qsTr("Files in this transfer")
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: task.fileListModel
            TableViewColumn {
                role: "name"
                title: qsTr("File Name")
                width: 262
                elideMode: Text.ElideRight
            }
            TableViewColumn {
                role: "size"
                title: qsTr("Size")
                width: 72
                delegate: Text {
                    textFormat: Text.PlainText
                    text: getFileSizeString(styleData.value)
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    color: styleData.textColor
                }
            }
            TableViewColumn {
                title: qsTr("Progress")
                width: 140
                delegate: Item {
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 120
                        height: 4
                        color: "#cad8dd"
                        Rectangle {
                            height: parent.height
                            // Named through the view: inside the table's delegate a bare
                            // "progress" is not the view's property.
                            width: styleData.row + 1 < progressView.task.count ? parent.width
                                 : styleData.row + 1 === progressView.task.count
                                   ? parent.width * Math.min(100, progressView.progress) / 100 : 0
                            color: "#637290"
                        }
                    }
                }
            }
            rowDelegate: Rectangle {
                height: 30
                color: styleData.selected ? "lightsteelblue" : "white"
            }
            onDoubleClicked: {
                var items = task.fileListModel
                if (items && row >= 0 && row < items.length)
                    Launcher.openFile(items[row].path)
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 20
            FlatButton {
                objectName: "cancelButton"
                Layout.minimumWidth: 210
                Layout.minimumHeight: 60
                visible: progressView.state === "transfer"
                text: qsTr("Cancel")
                fontSize: 24
                bold: true
                onClicked: cancelDialog.open()
            }
            FlatButton {
                objectName: "goMainButton"
                Layout.minimumWidth: 210
                Layout.minimumHeight: 60
                visible: ["done", "cancel", "error"].indexOf(progressView.state) >= 0
                text: qsTr("Go Main")
                fontSize: 24
                bold: true
                onClicked: task.state = "ready"
            }
            FlatButton {
                objectName: "goHistoryButton"
                Layout.minimumWidth: 210
                Layout.minimumHeight: 60
                visible: storedUpload && ["done", "cancel", "error"].indexOf(progressView.state) >= 0
                text: qsTr("Go History")
                fontSize: 24
                bold: true
                onClicked: {
                    task.state = "ready"
                    selectTab("history")
                }
            }
            FlatButton {
                objectName: "openFolderButton"
                Layout.minimumWidth: 210
                Layout.minimumHeight: 60
                visible: task === DownloadTask && progressView.state === "done"
                text: qsTr("Open Folder")
                fontSize: 24
                bold: true
                onClicked: {
                    var items = task.fileListModel || []
                    Launcher.openFolder(Settings.downloadPath, items.length === 1 ? String(items[0].name) : "")
                }
            }
        }
    }
}
