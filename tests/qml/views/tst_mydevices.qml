import QtQuick 2.9
import QtQuick.Window 2.2
import QtTest 1.2
import Qt.labs.folderlistmodel 2.2
import Moravel 1.0
import "../../../qml/content"

Item {
    id: root
    width: 100
    height: 100

    FakeHistory {
        id: historyModel
    }

    QtObject {
        id: devices
        property var placeholder: QtObject {
            property string deviceId: ""
            property string deviceName: ""
            property string profileName: ""
            property string osType: ""
            property string display: "(Select Remote Device)"
        }
        function device(id, name, profile, os) {
            return Qt.createQmlObject('import QtQuick 2.9; QtObject { property string deviceId: "' + id
                                      + '"; property string deviceName: "' + name
                                      + '"; property string profileName: "' + profile
                                      + '"; property string osType: "' + os
                                      + '"; property string display: profileName + " (" + deviceName + ")" }',
                                      root)
        }
    }

    Component {
        id: myDevicesComponent
        MyDevicesView {}
    }

    Component {
        id: transferComponent
        FakeTransfer {}
    }

    Window {
        id: mainWindow
        width: 580
        height: 550
        color: "white"
        MyDevicesView {
            id: myDevices
            anchors.fill: parent
        }
    }

    TestCase {
        name: "MyDevices"
        when: windowShown

        property string sourceDir: Qt.resolvedUrl(".").toString().replace(/^file:\/\//, "").replace(/\/$/, "")

        property var extraView: null

        function cleanup() {
            if (extraView)
                extraView.destroy()
            extraView = null
        }

        function init() {
            Settings.reset()
            GetFileListTask.reset()
            TaskMgr.reset()
            Launcher.calls = []
            historyModel.reset()
            myDevices.remoteDeviceId = ""
            myDevices.remoteDirPath = "/"
            myDevices.state = "mydevice"
            GetDeviceListTask.deviceModel = [devices.placeholder, devices.device("A", "desk-a", "Ann", "linux"),
                                             devices.device("B", "phone", "Bob", "android")]
            myDevices.deviceChooser.currentIndex = 0
            mainWindow.show()
            mainWindow.requestActivate()
            tryCompare(mainWindow, "active", true)
        }

        function part(item, name) {
            var found = findChild(item, name)
            verify(found, name)
            return found
        }

        function shoot(name) {
            waitForRendering(myDevices)
            if (typeof testService !== "undefined")
                testService.saveScreenshot(myDevices, name)
        }

        // Waits until the local table lists `path`.
        function waitForFolder(path) {
            var model = myDevices.localFolderModel
            tryVerify(function () {
                return model.status === FolderListModel.Ready && model.count > 0
                        && model.get(model.count - 1, "filePath").indexOf(path + "/") === 0
            }, 10000, "listing of " + path)
        }

        function transfer(values) {
            var t = transferComponent.createObject(root, values)
            verify(t)
            return t
        }

        function remoteEntries() {
            return [
                {isDir: true, path: "...", size: 0, time: 0},
                {isDir: true, path: "/docs", size: 0, time: 0},
                {isDir: false, path: "/a.txt", size: 1536, time: 0}
            ]
        }

        function test_device_choice() {
            var chooser = myDevices.deviceChooser
            compare(chooser.count, 3)
            chooser.currentIndex = 1
            compare(GetFileListTask.calls, [["start", "A", "/", true]])
            compare(myDevices.remoteDeviceId, "A")
            myDevices.remoteDirPath = "/docs"
            // The same device again lists nothing; the placeholder keeps the device chosen.
            myDevices.chooseDevice(1)
            chooser.currentIndex = 0
            compare(chooser.currentIndex, 1)
            compare(GetFileListTask.calls.length, 1)
            compare(myDevices.remoteDirPath, "/docs")
            // A refreshed list falls back to the placeholder; the choice comes back, wherever A is now.
            GetDeviceListTask.deviceModel = [devices.placeholder, devices.device("B", "phone", "Bob", "android"),
                                             devices.device("A", "desk-a", "Ann", "linux")]
            tryCompare(chooser, "currentIndex", 2)
            compare(GetFileListTask.calls.length, 1)
            chooser.currentIndex = 1
            compare(GetFileListTask.calls[1], ["start", "B", "/", true])
            compare(myDevices.remoteDirPath, "/")
        }

        // The remote pane says how to add a device while the account's list names none but this one
        // (Settings.deviceId); before any list has come it says nothing.
        function test_no_other_device_says_how_to_add_one_data() {
            return [
                {tag: "no list yet", list: function () { return [] }, shown: false},
                {tag: "placeholder only", list: function () { return [devices.placeholder] }, shown: true},
                {tag: "this device only", shown: true, list: function () {
                    return [devices.placeholder, devices.device(Settings.deviceId, "here", "Me", "linux")]
                }},
                {tag: "another device", shown: false, list: function () {
                    return [devices.placeholder, devices.device(Settings.deviceId, "here", "Me", "linux"),
                            devices.device("A", "desk-a", "Ann", "linux")]
                }}
            ]
        }

        function test_no_other_device_says_how_to_add_one(data) {
            GetDeviceListTask.deviceModel = data.list()
            var hint = part(myDevices, "noOtherDeviceText")
            compare(hint.visible, data.shown)
            if (!data.shown)
                return
            verify(hint.text.indexOf("sign in with this account") >= 0, hint.text)
            verify(hint.text.indexOf("trivane-cli listen") >= 0, hint.text)
            shoot("mydevices_no_other_device")
            // A device signing in elsewhere shows up at the next refresh, and the hint goes.
            GetDeviceListTask.deviceModel = [devices.placeholder, devices.device("B", "phone", "Bob", "android")]
            compare(hint.visible, false)
        }

        function test_refresh_button_lists_afresh_or_stops() {
            var button = part(myDevices, "remoteRefreshButton")
            mouseClick(button)
            compare(GetFileListTask.calls.length, 0)
            myDevices.deviceChooser.currentIndex = 1
            compare(GetFileListTask.state, "loading")
            verify(!myDevices.remoteTable.enabled)
            verify(part(myDevices, "remoteLoading").visible)
            shoot("mydevices_loading")
            mouseClick(button)
            compare(GetFileListTask.calls[1], ["cancel"])
            GetFileListTask.state = "done"
            verify(myDevices.remoteTable.enabled)
            mouseClick(button)
            compare(GetFileListTask.calls[2], ["start", "A", "/", false])
            // A listing that failed says so over the table, until the next one.
            verify(!part(myDevices, "remoteListingError").visible)
            GetFileListTask.state = "error"
            verify(part(myDevices, "remoteListingError").visible)
            verify(myDevices.remoteTable.enabled)
            shoot("mydevices_listing_failed")
            GetFileListTask.state = "loading"
            verify(!part(myDevices, "remoteListingError").visible)
            GetFileListTask.state = "done"
        }

        function test_remote_folders_are_browsed_by_double_click() {
            myDevices.deviceChooser.currentIndex = 1
            GetFileListTask.fileListModel = remoteEntries()
            GetFileListTask.state = "done"
            myDevices.openRemoteEntry(2) // a file: nothing
            compare(GetFileListTask.calls.length, 1)
            myDevices.openRemoteEntry(1)
            compare(myDevices.remoteDirPath, "/docs")
            compare(GetFileListTask.calls[1], ["start", "A", "/docs", true])
            myDevices.remoteDirPath = "/docs/sub"
            myDevices.openRemoteEntry(0)
            compare(myDevices.remoteDirPath, "/docs")
            compare(GetFileListTask.calls[2], ["start", "A", "/docs", true])
            myDevices.openRemoteEntry(0)
            compare(GetFileListTask.calls[3], ["start", "A", "/", true])
        }

        // Going up: "/"-separated listing paths go to their parent; backslash paths are cut after
        // their last backslash; a path without separator asks for an empty path.
        function test_parent_folder_data() {
            return [
                {tag: "two levels", path: "/photos/2014", parent: "/photos"},
                {tag: "one level", path: "/photos", parent: "/"},
                {tag: "top", path: "/", parent: "/"},
                {tag: "backslashes", path: "\\a\\b", parent: "\\a\\"},
                {tag: "no separator", path: "photos", parent: ""},
                {tag: "empty", path: "", parent: ""}
            ]
        }

        function test_parent_folder(data) {
            compare(myDevices.parentOf(data.path), data.parent)
        }

        function test_get_files() {
            myDevices.deviceChooser.currentIndex = 1
            GetFileListTask.fileListModel = remoteEntries()
            GetFileListTask.state = "done"
            waitForRendering(myDevices)
            var table = myDevices.remoteTable
            table.currentRow = 1
            verify(part(myDevices, "getButton").enabled)
            mouseClick(part(myDevices, "getButton"))
            compare(myDevices.messageDialog.text, "Please select remote files to download")
            myDevices.messageDialog.close()
            table.selection.select(1, 2)
            shoot("mydevices_remote_listing")
            mouseClick(part(myDevices, "getButton"))
            compare(TaskMgr.calls, [["download", "A", "desk-a", "Ann", "linux", ["/docs", "/a.txt"]]])
            compare(table.selection.count, 0)
        }

        function test_upload_files() {
            Settings.myDirectoryPath = sourceDir + "/Moravel"
            var table = myDevices.localTable
            waitForFolder(sourceDir + "/Moravel")
            table.currentRow = 0
            table.selection.select(0, 1)
            var paths = [myDevices.localFolderModel.get(0, "filePath"), myDevices.localFolderModel.get(1, "filePath")]
            verify(paths[0].indexOf(sourceDir + "/Moravel/") === 0, paths[0])
            mouseClick(part(myDevices, "uploadButton"))
            compare(myDevices.messageDialog.text, "Please select a remote device")
            myDevices.messageDialog.close()
            compare(TaskMgr.calls.length, 0)
            myDevices.deviceChooser.currentIndex = 2
            myDevices.remoteDirPath = "/inbox"
            mouseClick(part(myDevices, "uploadButton"))
            compare(TaskMgr.calls, [["upload", "B", "phone", "Bob", "android", paths, "/inbox"]])
            compare(table.selection.count, 0)
            table.currentRow = 0
            mouseClick(part(myDevices, "uploadButton"))
            compare(myDevices.messageDialog.text, "Please select local files to upload")
            myDevices.messageDialog.close()
        }

        function test_local_folders_show_dots_below_the_shared_folder() {
            Settings.myDirectoryPath = sourceDir
            var model = myDevices.localFolderModel
            waitForFolder(sourceDir)
            var row = -1
            for (var i = 0; i < model.count; ++i) {
                if (model.get(i, "fileName") === "Moravel")
                    row = i
            }
            verify(row >= 0)
            myDevices.openLocalEntry(row)
            verify(model.showDotAndDotDot)
            compare(myDevices.localDirUrl, "file://" + sourceDir + "/Moravel")
            waitForFolder(sourceDir + "/Moravel")
            compare(model.get(0, "fileName"), ".")
            for (i = 0; i < model.count; ++i) {
                if (model.get(i, "fileName") === "..")
                    row = i
            }
            myDevices.openLocalEntry(row)
            verify(!model.showDotAndDotDot)
            compare(myDevices.localDirUrl, "file://" + sourceDir)
        }

        // A folder model created over a missing folder lists the process's working folder instead.
        function test_a_missing_local_folder_lists_nothing() {
            Settings.myDirectoryPath = sourceDir + "/no such folder"
            var other = myDevicesComponent.createObject(mainWindow.contentItem, {width: 580, height: 550})
            verify(other)
            extraView = other
            waitForRendering(other)
            // Rows of the working folder, scanned before the folder was set, may still come in.
            for (var i = 0; i < 100 && other.localFolderModel.count === 0; ++i)
                wait(50)
            compare(other.localTable.rowCount, 0)
            compare(part(other, "localDirField").text, sourceDir + "/no such folder")
            Settings.myDirectoryPath = sourceDir
            tryVerify(function () { return other.localTable.rowCount > 0 })
        }

        function test_status_bar_counts_and_loading_bar() {
            var upload = transfer({type: "my_send_req", count: 1, totalCount: 3})
            var answer = transfer({type: "my_send_res", count: 1, totalCount: 1, isFileList: true})
            var sendRes = transfer({type: "my_send_res", count: 2, totalCount: 2})
            var fetch = transfer({type: "my_recv_req", count: 1, totalCount: 4})
            var fetched = transfer({type: "my_recv_res", count: 2, totalCount: 2, finishedResult: "Done",
                                       finishedTime: "now"})
            TaskMgr.taskListModel = [answer, fetched]
            compare(part(myDevices, "uploadCount").text, "Upload Files : 0/0")
            compare(part(myDevices, "getCount").text, "Get Files : 2/2")
            verify(!part(myDevices, "loadingBar").visible)
            TaskMgr.taskListModel = [upload, answer, sendRes, fetch, fetched]
            compare(part(myDevices, "uploadCount").text, "Upload Files : 3/5")
            compare(part(myDevices, "getCount").text, "Get Files : 3/6")
            verify(part(myDevices, "loadingBar").visible)
            upload.count = 2
            compare(part(myDevices, "uploadCount").text, "Upload Files : 4/5")
            shoot("mydevices_panes")
        }

        function test_transfer_cards() {
            var upload = transfer({type: "my_send_req", count: 1, totalCount: 2, totalProgress: 40, sent: 2048,
                                      totalSize: 10240, peerProfileName: "Ann", peerDeviceName: "desk-a"})
            var answer = transfer({type: "my_send_res", isFileList: true})
            var fetch = transfer({type: "my_recv_res", count: 1, totalCount: 1, finishedResult: "Failed",
                                     finishedTime: "Tuesday 10:00", peerOSType: "ios",
                                     peerProfileName: "Bob", peerDeviceName: "phone"})
            TaskMgr.taskListModel = [upload, answer, fetch]
            mouseClick(part(myDevices, "detailsButton"))
            compare(myDevices.state, "transfer")
            compare(part(myDevices, "detailsButton").text, "Back")
            verify(!part(myDevices, "panes").visible)
            var transferView = part(myDevices, "transferView")
            waitForRendering(transferView)
            var cards = transferView.cardList
            var first = part(cards, "card0")
            var hidden = part(cards, "card1")
            var last = part(cards, "card2")
            verify(first.height > 70)
            compare(hidden.height, 0)
            compare(part(first, "peerName").text, "Ann / desk-a")
            compare(part(first, "fileListLink").text, "View file list (2 files)")
            compare(part(first, "statusLeft").text, "40%")
            compare(part(first, "statusRight").text, "(1/2)  2 KB/10 KB")
            verify(!part(first, "closeImage").visible)
            verify(part(first, "cancelButton").visible && !part(first, "openFolderButton").visible)
            compare(part(last, "statusLeft").text, "Failed")
            compare(part(last, "statusRight").text, "Tuesday 10:00")
            verify(part(last, "closeImage").visible && !part(last, "cancelButton").visible)
            shoot("mydevices_transfers_all")

            mouseClick(part(first, "cancelButton"))
            compare(upload.cancels, 1)
            mouseClick(part(last, "closeImage"))
            compare(TaskMgr.calls, [["close", 2]])

            mouseClick(part(transferView, "tab_send"))
            compare(last.height, 0)
            verify(first.height > 0)
            shoot("mydevices_transfers_upload")
            mouseClick(part(transferView, "tab_recv"))
            compare(first.height, 0)
            verify(last.height > 0)
            mouseClick(part(transferView, "tab_all"))
            mouseClick(part(myDevices, "detailsButton"))
            compare(myDevices.state, "mydevice")
        }

        function test_finished_transfers_are_recorded_once() {
            myDevices.remoteDirPath = "/inbox"
            Settings.myDirectoryPath = "/home/me/shared"
            var upload = transfer({type: "my_send_req", count: 2, totalCount: 2, totalSize: 300,
                                      fileListModel: [{name: "/a.txt", size: 100, path: "/x/a.txt"},
                                                      {name: "b/c.txt", size: 200, path: "/x/b/c.txt"}]})
            var fetch = transfer({type: "my_recv_req", count: 1, totalCount: 1, totalSize: 5,
                                     peerDeviceId: "B", peerDeviceName: "phone", peerProfileName: "Bob",
                                     peerOSType: "android",
                                     fileListModel: [{name: "/photo.jpg", size: 5, path: "/p/photo.jpg"}]})
            var answer = transfer({type: "my_send_res", isFileList: true})
            TaskMgr.taskListModel = [upload, fetch, answer]
            answer.finishedResult = "Done"
            answer.state = "done"
            compare(historyModel.records.length, 0)

            upload.finishedResult = "Done"
            upload.state = "done"
            compare(upload.state, "ready")
            fetch.finishedResult = "Cancel"
            fetch.state = "cancel"
            compare(historyModel.records, [
                ["", "", "my_send_req", "Done", 2, 2, 300, "", "/inbox"],
                ["", "", "my_recv_req", "Cancel", 1, 1, 5, "", "/home/me/shared"]])
            compare(historyModel.files, [[1, [{name: "a.txt", size: 100}, {name: "b/c.txt", size: 200}]],
                                         [2, [{name: "photo.jpg", size: 5}]]])
            compare(historyModel.peers, [[1, "peer-1", "laptop", "Ann", "linux"],
                                         [2, "B", "phone", "Bob", "android"]])
            upload.state = "ready"
            compare(historyModel.records.length, 2)

            // "Open Folder": the transfer's folder, else the local folder; the one file selected.
            fetch.finishedTime = "now"
            myDevices.state = "transfer"
            var transferView = part(myDevices, "transferView")
            waitForRendering(transferView)
            mouseClick(part(part(transferView.cardList, "card1"), "openFolderButton"))
            compare(Launcher.calls, [["folder", "file:///home/me/shared", "photo.jpg"]])
            fetch.targetPath = "/home/me/shared"
            mouseClick(part(part(transferView.cardList, "card1"), "openFolderButton"))
            compare(Launcher.calls[1], ["folder", "/home/me/shared", "photo.jpg"])
        }

        function test_file_window() {
            var fetch = transfer({type: "my_recv_req", count: 2, totalCount: 3, progress: 50,
                                     peerProfileName: "Bob", peerDeviceName: "phone",
                                     fileListModel: [{name: "/one", size: 1, path: "/d/one"},
                                                     {name: "/two", size: 2, path: "/d/two"},
                                                     {name: "/three", size: 3, path: "/d/three"}]})
            TaskMgr.taskListModel = [fetch]
            myDevices.state = "transfer"
            var transferView = part(myDevices, "transferView")
            waitForRendering(transferView)
            mouseClick(part(part(transferView.cardList, "card0"), "fileListLink"))
            var win = transferView.fileWindow
            tryCompare(win, "visible", true)
            compare(win.title, "From: Bob / phone")
            compare(win.width, 480)
            compare(win.height, 250)
            var table = findChild(win.contentItem, "transferFileTable")
            verify(table)
            compare([table.progressOf(0), table.progressOf(1), table.progressOf(2)], [100, 50, 0])
            waitForRendering(table)
            if (typeof testService !== "undefined")
                testService.saveScreenshot(table, "mydevices_file_window")
            table.doubleClicked(1)
            compare(Launcher.calls, [["file", "/d/two"]])
            win.close()
        }
    }
}
