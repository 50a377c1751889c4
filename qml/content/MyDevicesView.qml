// The My Devices tab: a remote pane over one of the account's devices, a local pane over this
// computer's my-devices folder, the buttons that move files between them, and the transfer list.
import QtQuick 2.9
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.3
import Qt.labs.folderlistmodel 2.2
import Moravel 1.0
import "WindowFunctions.js" as WindowFunctions

Item {
    id: view

    property string localDirUrl: fileUrl(Settings.myDirectoryPath)
    property string remoteDirPath: "/"
    property string remoteDeviceId: ""

    property alias deviceChooser: deviceChooser
    property alias remoteTable: remoteTable
    property alias localTable: localTable
    property alias localFolderModel: localFolderModel
    property alias messageDialog: messageDialog

    state: "mydevice"
    states: [
        State { name: "mydevice" },
        State { name: "transfer" }
    ]

    // The URL of a local folder: "file:///" and the path, without doubling a path's own leading "/".
    function fileUrl(path) {
        if (/^[A-Za-z]:/.test(path))
            path = path.replace(/\\/g, "/")
        return path.charAt(0) === "/" ? "file://" + path : "file:///" + path
    }

    function localPath(url) {
        return WindowFunctions.filePath(String(url), Qt.platform.os === "windows")
    }

    function sizeText(n) {
        return WindowFunctions.fileSizeString(n)
    }

    // The folder model scans in a thread and does not drop a scan it no longer needs, so rows of a
    // folder it has left can still arrive; the table shows the model only while its rows belong
    // to the folder asked for.
    readonly property bool localRowsCurrent: localFolderModel.count === 0
                                             || sameFolder(folderOf(localFolderModel.get(0, "filePath")),
                                                           localPath(localDirUrl))

    function folderOf(path) {
        var cut = String(path).lastIndexOf("/")
        return cut <= 0 ? "/" : String(path).substring(0, cut)
    }

    function sameFolder(a, b) {
        var norm = function (p) {
            return p.replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase()
        }
        return norm(a) === norm(b)
    }

    function devices() {
        var list = GetDeviceListTask.deviceModel
        return list ? list : []
    }

    function deviceAt(index) {
        var list = devices()
        return index >= 0 && index < list.length ? list[index] : null
    }

    // Whether the account's device list has come and names no device but this one: then the
    // remote pane says how to add one.
    readonly property bool noOtherDevice: {
        var list = devices()
        if (list.length === 0)
            return false
        for (var i = 0; i < list.length; ++i) {
            if (list[i].deviceId !== "" && list[i].deviceId !== Settings.deviceId)
                return false
        }
        return true
    }

    function deviceDisplays() {
        var list = devices()
        var out = []
        for (var i = 0; i < list.length; ++i)
            out.push(list[i].display)
        return out
    }

    function listRemote(path) {
        var device = deviceAt(deviceChooser.currentIndex)
        GetFileListTask.start(device ? device.deviceId : remoteDeviceId, path)
    }

    function chooseDevice(index) {
        if (index <= 0) {
            // The placeholder: keep the device chosen before, when there was one.
            if (remoteDeviceId === "")
                return
            var list = devices()
            for (var i = 1; i < list.length; ++i) {
                if (list[i].deviceId === remoteDeviceId) {
                    if (deviceChooser.currentIndex !== i)
                        deviceChooser.currentIndex = i
                    return
                }
            }
            return
        }
        var device = deviceAt(index)
        if (!device || device.deviceId === remoteDeviceId)
            return
        remoteDeviceId = device.deviceId
        remoteDirPath = "/"
        GetFileListTask.start(device.deviceId, "/")
    }

    function refreshOrStop() {
        if (GetFileListTask.state === "loading") {
            GetFileListTask.cancel()
            return
        }
        var device = deviceAt(deviceChooser.currentIndex)
        if (deviceChooser.currentIndex > 0 && device)
            GetFileListTask.start(device.deviceId, remoteDirPath, false)
    }

    // The folder above a remote folder. Listings name folders with "/" ("/photos/2014" is below
    // "/photos", which is below "/"); a path written with backslashes is cut after its last one.
    function parentOf(path) {
        var cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"))
        if (cut < 0)
            return ""
        if (path.charAt(cut) === "\\")
            return path.substring(0, cut + 1)
        return cut === 0 ? "/" : path.substring(0, cut)
    }

    function openRemoteEntry(row) {
        var entry = GetFileListTask.fileListModel[row]
        if (!entry)
            return
        if (entry.path === "...") {
            remoteDirPath = parentOf(remoteDirPath)
            listRemote(remoteDirPath)
        } else if (entry.isDir && deviceChooser.currentIndex > 0) {
            remoteDirPath = entry.path
            listRemote(remoteDirPath)
        }
    }

    function openLocalEntry(row) {
        if (!localFolderModel.get(row, "fileIsDir"))
            return
        var name = localFolderModel.get(row, "fileName")
        var path = localFolderModel.get(row, "filePath")
        if (name === ".")
            return
        if (name === "..") {
            var parentPath = path.substring(0, path.length - 3)
            parentPath = parentPath.substring(0, Math.max(parentPath.lastIndexOf("/"), 1))
            if (sameFolder(parentPath, Settings.myDirectoryPath)) {
                localFolderModel.showDotAndDotDot = false
                localDirUrl = fileUrl(Settings.myDirectoryPath)
                return
            }
            path = parentPath
        }
        localFolderModel.showDotAndDotDot = true
        localDirUrl = fileUrl(path)
    }

    function showMessage(text) {
        messageDialog.text = text
        messageDialog.open()
    }

    // The chosen device's values, or nothing (with a message) while the placeholder is chosen.
    function chosenDevice() {
        var device = deviceAt(deviceChooser.currentIndex)
        if (deviceChooser.currentIndex <= 0 || !device) {
            showMessage(qsTr("Please select a remote device"))
            return null
        }
        return device
    }

    function uploadFiles() {
        var paths = []
        localTable.selection.forEach(function (row) {
            paths.push(localFolderModel.get(row, "filePath"))
        })
        if (paths.length === 0) {
            showMessage(qsTr("Please select local files to upload"))
            return
        }
        var device = chosenDevice()
        if (!device)
            return
        localTable.selection.clear()
        TaskMgr.startUploadReq(device.deviceId, device.deviceName, device.profileName, device.osType, paths,
                               remoteDirPath)
    }

    function getFiles() {
        var paths = []
        var entries = GetFileListTask.fileListModel
        remoteTable.selection.forEach(function (row) {
            paths.push(entries[row].path)
        })
        if (paths.length === 0) {
            showMessage(qsTr("Please select remote files to download"))
            return
        }
        var device = chosenDevice()
        if (!device)
            return
        remoteTable.selection.clear()
        TaskMgr.startDownloadReq(device.deviceId, device.deviceName, device.profileName, device.osType, paths)
    }

    // Another device asking for a folder listing is a transfer of its own that nobody needs to see.
    function isListingAnswer(task) {
        return task.getTransferType().indexOf("_res") >= 0 && task.isFileList === true
    }

    function transferSum(kind, property) {
        var tasks = TaskMgr.taskListModel
        var sum = 0
        for (var i = 0; tasks && i < tasks.length; ++i) {
            var task = tasks[i]
            if (task.getTransferType().indexOf(kind) >= 0 && !isListingAnswer(task))
                sum += task[property]
        }
        return sum
    }

    function transferRunning() {
        var tasks = TaskMgr.taskListModel
        for (var i = 0; tasks && i < tasks.length; ++i) {
            if (!isListingAnswer(tasks[i]) && tasks[i].finishedResult === "")
                return true
        }
        return false
    }

    // Refreshed whenever the tab is left (and once at start), so it is current when the tab shows.
    onVisibleChanged: {
        if (!visible)
            GetDeviceListTask.start()
    }
    Component.onCompleted: {
        localFolderModel.folder = Qt.binding(function () {
            return view.localDirUrl
        })
        if (!visible)
            GetDeviceListTask.start()
    }

    Connections {
        target: Settings
        function onMyDirectoryPathChanged() {
            localFolderModel.showDotAndDotDot = false
            view.localDirUrl = view.fileUrl(Settings.myDirectoryPath)
        }
    }

    // A refreshed device list puts the chooser back on its first entry; the choice is restored.
    Connections {
        target: GetDeviceListTask
        function onDeviceModelChanged() {
            Qt.callLater(function () {
                view.chooseDevice(deviceChooser.currentIndex)
            })
        }
    }

    // The folder is given once the model is complete: a model created over a missing folder lists
    // the process's working folder instead, while one moved to a missing folder lists nothing.
    FolderListModel {
        id: localFolderModel
        showDotAndDotDot: false
        showDirsFirst: true
    }

    Component {
        id: tableRow
        Rectangle {
            height: 30
            color: styleData.selected ? "#d5f3f8" : "white"
        }
    }

    ColumnLayout {
        id: panes
        objectName: "panes"
        visible: view.state === "mydevice"
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            bottom: statusBar.top
            leftMargin: 30
            rightMargin: 30
            topMargin: 20
            bottomMargin: 20
        }
        spacing: 15

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 50
                color: "#00bad8"

                RowLayout {
                    anchors {
                        fill: parent
                        leftMargin: 15
                        rightMargin: 10
                    }
                    spacing: 10

                    Text {
                        textFormat: Text.PlainText
                        Layout.minimumWidth: 150
                        text: qsTr("My Devices")
                        color: "white"
                        font.family: "Arial"
                        font.pixelSize: 18
                    }
                    ComboBox {
                        id: deviceChooser
                        objectName: "deviceChooser"
                        Layout.fillWidth: true
                        model: view.deviceDisplays()
                        onCurrentIndexChanged: view.chooseDevice(currentIndex)
                    }
                    RoundToolButton {
                        objectName: "remoteRefreshButton"
                        tooltip: GetFileListTask.state === "loading" ? qsTr("Stop") : qsTr("Refresh")
                        icon: GetFileListTask.state === "loading" ? "../../images/ic_stop.png"
                                                                  : "../../images/ic_refresh.png"
                        onClicked: view.refreshOrStop()
                    }
                }
            }

            TableView {
                id: remoteTable
                itemDelegate: PlainCell {}
                objectName: "remoteTable"
                Accessible.name: qsTr("Files on the other device")
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 140
                frameVisible: true
                enabled: GetFileListTask.state !== "loading"
                selectionMode: SelectionMode.ExtendedSelection
                model: GetFileListTask.fileListModel
                rowDelegate: tableRow
                style: TableViewStyle {
                    frame: Rectangle {
                        border.color: "#00b0cc"
                        border.width: 1
                    }
                }
                onDoubleClicked: view.openRemoteEntry(row)

                TableViewColumn {
                    role: "isDir"
                    title: ""
                    width: 34
                    resizable: false
                    delegate: Item {
                        Image {
                            anchors.centerIn: parent
                            source: styleData.value ? "../../images/ic_folder.png" : "../../images/ic_file.png"
                            sourceSize.width: 16
                            sourceSize.height: 16
                        }
                    }
                }
                TableViewColumn {
                    role: "path"
                    title: qsTr("Name")
                    width: 300
                    delegate: Text {
                        textFormat: Text.PlainText
                        objectName: "remoteName" + styleData.row
                        text: styleData.value === undefined ? "" : String(styleData.value).substring(1)
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        color: "#444444"
                        font.family: "Dotum"
                        font.pixelSize: 12
                    }
                }
                TableViewColumn {
                    role: "size"
                    title: qsTr("Size")
                    width: 165
                    delegate: Text {
                        textFormat: Text.PlainText
                        property var entry: GetFileListTask.fileListModel[styleData.row]
                        text: !entry || entry.isDir ? "" : view.sizeText(styleData.value)
                        verticalAlignment: Text.AlignVCenter
                        color: "#444444"
                        font.family: "Dotum"
                        font.pixelSize: 12
                    }
                }

                Text {
                    objectName: "noOtherDeviceText"
                    anchors {
                        fill: parent
                        margins: 20
                    }
                    visible: view.noOtherDevice
                    text: qsTr("No other device of this account yet. To add one, sign in with this account on that device: in Trivane, or with \"trivane-cli login\" and then \"trivane-cli listen\" in a terminal there.")
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: "#999999"
                    font.family: "Arial"
                    font.pixelSize: 14
                }

                AnimatedImage {
                    objectName: "remoteLoading"
                    anchors.centerIn: parent
                    source: "../../images/loading.gif"
                    visible: GetFileListTask.state === "loading"
                    playing: visible
                }

                Text {
                    objectName: "remoteListingError"
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    width: parent.width - 40
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    visible: GetFileListTask.state === "error"
                    text: qsTr("The folder could not be listed: the device did not answer. Check that it is on and signed in, then refresh.")
                    color: "#ff7360"
                    font.family: "Arial"
                    font.pixelSize: 13
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10

            PaneButton {
                objectName: "uploadButton"
                text: qsTr("Upload Files")
                icon: "../../images/ic_upload.png"
                enabled: localTable.currentRow >= 0
                onClicked: view.uploadFiles()
            }
            PaneButton {
                objectName: "getButton"
                text: qsTr("Get Files")
                icon: "../../images/ic_get.png"
                enabled: remoteTable.currentRow >= 0
                onClicked: view.getFiles()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 50
                color: "#00bad8"

                RowLayout {
                    anchors {
                        fill: parent
                        leftMargin: 15
                        rightMargin: 10
                    }
                    spacing: 10

                    Text {
                        textFormat: Text.PlainText
                        text: qsTr("Local Directory")
                        color: "white"
                        font.family: "Arial"
                        font.pixelSize: 18
                    }
                    TextField {
                        objectName: "localDirField"
                        Layout.fillWidth: true
                        readOnly: true
                        text: Settings.myDirectoryPath
                    }
                    RoundToolButton {
                        objectName: "localDirButton"
                        tooltip: qsTr("Choose the local folder")
                        icon: "../../images/ic_add.png"
                        onClicked: localDirDialog.open()
                    }
                }
            }

            TableView {
                id: localTable
                itemDelegate: PlainCell {}
                objectName: "localTable"
                Accessible.name: qsTr("Files on this device")
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 140
                selectionMode: SelectionMode.ExtendedSelection
                rowDelegate: tableRow
                model: view.localRowsCurrent ? localFolderModel : null
                onDoubleClicked: view.openLocalEntry(row)

                TableViewColumn {
                    role: "fileIsDir"
                    title: ""
                    width: 34
                    resizable: false
                    delegate: Item {
                        Image {
                            anchors.centerIn: parent
                            source: styleData.value ? "../../images/ic_folder.png" : "../../images/ic_file.png"
                            sourceSize.width: 16
                            sourceSize.height: 16
                        }
                    }
                }
                TableViewColumn {
                    role: "fileName"
                    title: qsTr("Name")
                    width: 300
                    delegate: Text {
                        textFormat: Text.PlainText
                        objectName: "localName" + styleData.row
                        text: styleData.value === undefined ? "" : styleData.value
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        color: "#444444"
                        font.family: "Dotum"
                        font.pixelSize: 12
                    }
                }
                TableViewColumn {
                    role: "fileSize"
                    title: qsTr("Size")
                    width: 165
                    delegate: Text {
                        textFormat: Text.PlainText
                        text: styleData.row < 0 || localFolderModel.get(styleData.row, "fileIsDir")
                              ? "" : view.sizeText(styleData.value)
                        verticalAlignment: Text.AlignVCenter
                        color: "#444444"
                        font.family: "Dotum"
                        font.pixelSize: 12
                    }
                }
            }
        }
    }

    MyDevicesTransferView {
        id: transferView
        objectName: "transferView"
        visible: view.state === "transfer"
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            bottom: loadingBar.top
        }
        localDirUrl: view.localDirUrl
        remoteDirPath: view.remoteDirPath
    }

    AnimatedImage {
        id: loadingBar
        objectName: "loadingBar"
        anchors {
            left: parent.left
            right: parent.right
            bottom: statusBar.top
        }
        height: visible ? 4 : 0
        fillMode: Image.Stretch
        source: "../../images/loading_bar.gif"
        visible: view.transferRunning()
        playing: visible
    }

    Rectangle {
        id: statusBar
        objectName: "statusBar"
        anchors {
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        height: 40
        color: "#444444"

        RowLayout {
            anchors {
                fill: parent
                leftMargin: 20
                rightMargin: 20
                topMargin: 8
                bottomMargin: 8
            }
            spacing: 20

            Text {
                textFormat: Text.PlainText
                objectName: "uploadCount"
                text: qsTr("Upload Files : %1/%2").arg(view.transferSum("send", "count")).arg(
                          view.transferSum("send", "totalCount"))
                color: "white"
                font.family: "Arial"
                font.pixelSize: 12
            }
            Text {
                textFormat: Text.PlainText
                objectName: "getCount"
                text: qsTr("Get Files : %1/%2").arg(view.transferSum("recv", "count")).arg(
                          view.transferSum("recv", "totalCount"))
                color: "white"
                font.family: "Arial"
                font.pixelSize: 12
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "detailsButton"
                Layout.minimumWidth: 100
                Layout.minimumHeight: 24
                text: view.state === "mydevice" ? qsTr("View Details") : qsTr("Back")
                onClicked: view.state = view.state === "mydevice" ? "transfer" : "mydevice"
            }
        }
    }

    FileDialog {
        id: localDirDialog
        title: qsTr("Please choose a directory")
        selectFolder: true
        onAccepted: Settings.myDirectoryPath = view.localPath(fileUrl)
    }

    MessageDialog {
        id: messageDialog
        objectName: "messageDialog"
        standardButtons: StandardButton.Ok
    }
}
