// The Send/Receive tab: send and receive panes, or the key wait and progress of a transfer.
import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.1
import Moravel 1.0
import "WindowFunctions.js" as WindowFunctions

Item {
    id: transferView

    property var task: UploadTask
    property alias fileModel: fileModel
    property var fileEntries: []

    width: 580
    height: 550
    state: task.state

    function setTask(v) {
        task = v
    }

    // What the last drop or choice left out, for the send pane to say.
    property string skippedText: ""
    readonly property bool dropping: dropArea.containsDrag

    function addFiles(urls) {
        var duplicates = []
        var unusable = []
        for (var i = 0; i < urls.length; ++i) {
            FileIO.url = urls[i]
            var size = FileIO.size()
            var path = FileIO.path()
            var name = WindowFunctions.baseName(path || String(urls[i]))
            if (size <= 0) {
                unusable.push(name)
                continue
            }
            var listed = false
            for (var j = 0; j < fileModel.count && !listed; ++j)
                listed = fileModel.get(j).path === path
            if (listed) {
                duplicates.push(name)
                continue
            }
            fileModel.append({
                                 "path": path,
                                 "name": name,
                                 "size": size
                             })
        }
        var parts = []
        if (unusable.length > 0)
            parts.push(qsTr("Not added (empty, a folder or unreadable): %1").arg(unusable.join(", ")))
        if (duplicates.length > 0)
            parts.push(qsTr("Already in the list: %1").arg(duplicates.join(", ")))
        skippedText = parts.join("\n")
    }

    function removeFile(row) {
        if (row >= 0 && row < fileModel.count)
            fileModel.remove(row)
    }

    // The rows as objects with "path", "name" and "size" properties, as the send object reads them.
    function getFiles() {
        for (var i = 0; i < fileEntries.length; ++i)
            fileEntries[i].destroy()
        var entries = []
        for (var j = 0; j < fileModel.count; ++j) {
            var row = fileModel.get(j)
            entries.push(fileEntry.createObject(transferView, {
                                                    "path": row.path,
                                                    "name": row.name,
                                                    "size": row.size
                                                }))
        }
        fileEntries = entries
        return entries
    }

    function sendFiles(force) {
        if (fileModel.count === 0)
            return
        UploadTask.start(getFiles(), force === true)
    }

    function cancelWait() {
        UploadTask.cancel()
        UploadTask.state = "ready"
        DeleteKeyTask.start(UploadTask.key)
    }

    function recordHistory(t) {
        var isUpload = t === UploadTask
        var type = isUpload ? (t.upload ? "save" : "send") : "recv"
        var files = []
        var items = t.fileListModel || []
        // Each file with its full local path, so that the history opens it where it really is.
        for (var i = 0; i < items.length; ++i)
            files.push({
                           "name": String(items[i].path || items[i].name),
                           "size": Number(items[i].size)
                       })
        // An upload that failed before the service gave it a key has none to record.
        var key = t.key === "??????" ? "" : t.key
        // A send's folder is where its files came from, not the download folder.
        var folder = Settings.downloadPath
        if (isUpload && items.length > 0 && items[0].path) {
            var first = String(items[0].path)
            folder = first.substring(0, Math.max(first.lastIndexOf("/"), first.lastIndexOf("\\")))
        }
        var values = [key, type, t.finishedResult, t.count, t.totalCount, t.totalSize,
                      isUpload ? t.expiration_time : "", folder]
        var longUrl = isUpload ? t.linkUrl : ""
        getShortUrl(longUrl, function (shortUrl) {
            // Without a short form the full link is kept: it leads to the same files.
            if (!shortUrl)
                shortUrl = longUrl
            if (isUpload)
                t.linkShortUrl = shortUrl
            var id = historyModel.addHistory(values[0], shortUrl, values[1], values[2], values[3], values[4],
                                             values[5], values[6], values[7])
            if (id !== undefined)
                historyModel.addHistoryFiles(id, files)
        })
    }

    onStateChanged: {
        switch (state) {
        case "ready": // also at start-up, when the state is first taken from the task
            PublishNearbyTask.start()
            break
        case "wait":
        case "transfer":
            CloseNearbyTask.close()
            break
        }
    }

    // Each transfer is recorded once, when it ends, whether the view follows it or not; the
    // view following another task later (its state then reads "done" again) records nothing.
    property var recorded: ({})
    property var running: ({})

    function taskStateChanged(t, name) {
        var ended = ["done", "cancel", "error"].indexOf(t.state) >= 0
        var busy = t.state === "wait" || t.state === "transfer"
        var r = recorded
        if (ended && !r[name]) {
            r[name] = true
            recordHistory(t)
        } else if (!ended) {
            r[name] = false
        }
        recorded = r
        // The view follows the task that started last: a send handed over by the file manager
        // while a receive runs shows its key.
        var started = busy && !running[name]
        var now = running
        now[name] = busy
        running = now
        if (started && t === UploadTask)
            setTask(UploadTask)
    }

    Connections {
        target: UploadTask
        function onStateChanged() {
            transferView.taskStateChanged(UploadTask, "upload")
        }
    }
    Connections {
        target: DownloadTask
        function onStateChanged() {
            transferView.taskStateChanged(DownloadTask, "download")
        }
    }

    ListModel {
        id: fileModel
    }

    Component {
        id: fileEntry
        QtObject {
            property string path
            property string name
            property double size
        }
    }

    // Ctrl+O adds files as "Add files" does, while the send pane is shown.
    Shortcut {
        sequence: StandardKey.Open
        enabled: transferView.visible && panes.visible
        onActivated: {
            setTask(UploadTask)
            fileDialog.open()
        }
    }

    FileDialog {
        id: fileDialog
        title: qsTr("Add files")
        selectMultiple: true
        onAccepted: addFiles(fileUrls)
    }

    DropArea {
        id: dropArea
        anchors.fill: parent
        onDropped: {
            if (drop.hasUrls) {
                addFiles(drop.urls)
                drop.accept(Qt.CopyAction)
            }
        }
    }

    ColumnLayout {
        id: panes
        objectName: "panes"
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 0
        visible: transferView.state === "ready" || transferView.state === "wrong_key" || transferView.state === ""

        SendView {
            id: sendView
            objectName: "sendView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 329
        }
        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: "#00b0cc"
        }
        ReceiveView {
            id: receiveView
            objectName: "receiveView"
            Layout.fillWidth: true
            Layout.minimumHeight: 220
        }
    }

    ColumnLayout {
        id: transferLayout
        objectName: "transferLayout"
        anchors.fill: parent
        anchors.margins: 12
        spacing: 5
        visible: !panes.visible

        WaitView {
            id: waitView
            objectName: "waitView"
            Layout.fillWidth: true
            Layout.minimumHeight: 230
            visible: transferView.state === "wait"
        }
        SearchView {
            id: searchView
            objectName: "searchView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: transferView.state === "wait"
            state: UploadTask.state === "wait" ? "wait" : ""
        }
        ProgressView {
            id: progressView
            objectName: "progressView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            task: transferView.task
            visible: !waitView.visible
        }
    }
}
