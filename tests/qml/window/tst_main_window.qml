import QtQuick 2.5
import QtQuick.Dialogs 1.2
import QtTest 1.1
import Moravel 1.0
import TestSupport 1.0

// The main window as the program loads it, with stand-in singletons (and stand-ins for views
// that are not in the tree yet), driven through its items.
TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    property var win: null

    WindowKeys {
        id: keys
    }

    ScriptedHttpServer {
        id: silentServer
    }

    // Clicks on two buttons in quick succession would make a double click.
    function clickButton(name) {
        wait(Qt.styleHints.mouseDoubleClickInterval + 20)
        mouseClick(item(name))
    }
    property int shots: 0

    function initTestCase() {
        var component = Qt.createComponent("file://" + qmlUnderTest + "/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        // Announced once at start-up.
        compare(PublishNearbyTask.calls, [["start"]])
        win.visible = true
        waitForRendering(win.contentItem)
    }

    function cleanupTestCase() {
        Settings.useSystemTray = false
        win.destroy()
    }

    function init() {
        var logs = [UploadTask, DownloadTask, DeleteKeyTask, CloseNearbyTask, PublishNearbyTask, SearchNearbyTask,
                    PushKeyTask, Launcher, UserTask]
        for (var i = 0; i < logs.length; ++i)
            logs[i].reset()
        UploadTask.key = "??????"
        UploadTask.linkUrl = ""
        UploadTask.upload = false
        UploadTask.secure = false
        UploadTask.state = "ready"
        DownloadTask.state = "ready"
        var tasks = [UploadTask, DownloadTask]
        for (var t = 0; t < tasks.length; ++t) {
            tasks[t].failure = ""
            tasks[t].refusedNames = []
            tasks[t].paused = false
            tasks[t].pass = 0
            tasks[t].speed = 0
            tasks[t].totalSent = 0
        }
        win.selectTab("sendrecv")
        item("transferView").setTask(UploadTask)
    }

    function item(name) {
        var found = findChild(win.contentItem, name)
        verify(found, "no item " + name)
        return found
    }

    function screenshot(name, target) {
        var root = target || win.contentItem
        waitForRendering(root)
        var done = false
        root.grabToImage(function (result) {
            result.saveToFile(artifactDir + "/" + name + ".png")
            done = true
        })
        tryVerify(function () { return done }, 5000)
    }

    function shownChildren(parentItem) {
        var shown = []
        for (var i = 0; i < parentItem.children.length; ++i)
            if (parentItem.children[i].visible)
                shown.push(parentItem.children[i])
        return shown
    }

    function addFiles(list) {
        var urls = []
        var sizes = {}
        for (var i = 0; i < list.length; ++i) {
            urls.push("file://" + list[i][0])
            sizes["file://" + list[i][0]] = list[i][1]
        }
        FileIO.sizes = sizes
        item("transferView").addFiles(urls)
    }

    function test_windowShape() {
        compare(win.title, "Trivane Desktop")
        compare(win.width, 820)
        compare(win.height, 600)
        compare([win.minimumWidth, win.minimumHeight, win.maximumWidth, win.maximumHeight], [820, 600, 819, 599])
        compare(win.getFileSizeString(1536), "1.5 KB")
        compare(win.getFilePath("file:///tmp/x"), "/tmp/x")
        compare(win.getFileUrl("/tmp/x"), "file:///tmp/x")
        screenshot("main-ready")
    }

    function test_tabsSwitchTheContentView() {
        var views = ["transferView", "myDeviceView", "historyView"]
        var tabs = [["history", "historyView"], ["mydevices", "myDeviceView"], ["sendrecv", "transferView"]]
        for (var i = 0; i < tabs.length; ++i) {
            win.selectTab(tabs[i][0])
            for (var j = 0; j < views.length; ++j)
                compare(item(views[j]).visible, views[j] === tabs[i][1], tabs[i][0] + " " + views[j])
        }
        verify(!item("myDeviceTab").visible)
        Settings.logon = true
        verify(item("myDeviceTab").visible)
        mouseClick(item("historyTab"))
        verify(item("historyView").visible)
        screenshot("history-empty-signed-in")
        Settings.logon = false
        mouseClick(item("transferTab"))
        verify(item("transferView").visible)
    }

    function test_addFilesKeepsOnlyReadableFiles() {
        var view = item("transferView")
        addFiles([["/d/a.txt", 10], ["/d/empty", 0], ["/d/folder", -1], ["/d/sub/b c.bin", 2048]])
        compare(view.fileModel.count, 2)
        compare(view.fileModel.get(1).name, "b c.bin")
        compare(view.fileModel.get(1).path, "/d/sub/b c.bin")
        // What was left out is said, and a file already listed is not listed twice.
        compare(item("skippedText").text, "Not added (empty, a folder or unreadable): empty, folder")
        addFiles([["/d/a.txt", 10], ["/d/c.txt", 3]])
        compare(view.fileModel.count, 3)
        compare(item("skippedText").text, "Already in the list: a.txt")
        verify(item("skippedText").visible)
        screenshot("send-list-skipped")
        // One file comes off the list by keyboard.
        var table = item("sendFileTable")
        table.selection.select(2)
        table.forceActiveFocus()
        keyClick(Qt.Key_Delete)
        compare(view.fileModel.count, 2)
        verify(item("sendButton").enabled)
        screenshot("send-list")
        mouseClick(item("sendButton"))
        compare(UploadTask.upload, false)
        compare(UploadTask.calls, [["start", ["/d/a.txt", "/d/sub/b c.bin"], false]])
        mouseClick(item("resetButton"))
        compare(view.fileModel.count, 0)
        verify(!item("sendButton").enabled)
        mouseClick(item("sendButton"))
        compare(UploadTask.calls.length, 1)
    }

    function test_waitShowsTheKeyAndGivesUpWhenTheCountdownEnds() {
        addFiles([["/d/a.txt", 10]])
        mouseClick(item("sendButton"))
        UploadTask.state = "wait"
        compare(CloseNearbyTask.calls, [["close"]])
        compare(SearchNearbyTask.calls, [["start"]])
        verify(item("transferLayout").visible)
        verify(!item("sendKeyButton").enabled)
        var keys = [["123456", 6], ["1234567", 7], ["12345678", 8], ["abcdefghjkmn", 8]]
        var digits = item("keyDigits")
        for (var i = 0; i < keys.length; ++i) {
            UploadTask.key = keys[i][0]
            var shown = ""
            for (var c = 0; c < digits.children.length; ++c)
                if (digits.children[c].visible && digits.children[c].text !== undefined)
                    shown += digits.children[c].text
            compare(shown, keys[i][0].substring(0, keys[i][1]))
        }
        UploadTask.key = "123456"
        tryCompare(item("remainingText"), "text", "Time remaining : 09:59", 3000)
        screenshot("wait")

        mouseClick(item("keyArea"), 20, 20)
        compare(item("copyHint").text, "The key has been copied to clipboard!")

        var waitView = item("waitView")
        waitView.restTime = 2
        tryCompare(UploadTask, "state", "ready", 5000)
        compare(UploadTask.named("cancel").length, 1)
        compare(DeleteKeyTask.calls, [["start", "123456"]])
        verify(item("panes").visible)
        compare(item("transferView").fileModel.count, 0)
    }

    function test_aFailedWaitStopsTheCountdown() {
        addFiles([["/d/a.txt", 10]])
        mouseClick(item("sendButton"))
        UploadTask.key = "112233"
        UploadTask.state = "wait"
        item("waitView").restTime = 2
        UploadTask.finishedResult = "Failed"
        UploadTask.state = "error"
        wait(2500)
        compare(UploadTask.state, "error")
        compare(UploadTask.named("cancel").length, 0)
        compare(DeleteKeyTask.calls, [])
        mouseClick(item("goMainButton"))
        compare(UploadTask.state, "ready")
    }

    function test_keyModesReplaceTheKey() {
        addFiles([["/d/a.txt", 10]])
        mouseClick(item("sendButton"))
        UploadTask.state = "wait"
        UploadTask.key = "123456"
        UploadTask.reset()
        // A plain key has no link, so there is no QR image to offer.
        verify(!item("qrButton").visible)
        clickButton("numberButton")
        compare(UploadTask.calls, [])
        compare(DeleteKeyTask.calls, [])
        clickButton("secureButton")
        verify(UploadTask.secure)
        compare(DeleteKeyTask.calls, [["start", "123456"]])
        compare(UploadTask.calls, [["start", ["/d/a.txt"], true]])
        UploadTask.key = "abcdefghjkmn"
        screenshot("wait-secure")
        clickButton("numberButton")
        verify(!UploadTask.secure)
        compare(DeleteKeyTask.calls, [["start", "123456"], ["start", "abcdefghjkmn"]])
        compare(UploadTask.calls.length, 2)
        UploadTask.linkUrl = "https://example.invalid/k/1"
        clickButton("qrButton")
        verify(item("qrBox").visible)
        verify(decodeURIComponent(String(item("qrImage").source)).indexOf(
                   "/chart?chs=120x120&chld=l|0&cht=qr&chl=https://example.invalid/k/1") > 0,
               String(item("qrImage").source))
        screenshot("wait-qr")
        clickButton("cancelWaitButton")
        compare(UploadTask.state, "ready")
    }

    function test_nearbyKeyPush() {
        SearchNearbyTask.found = [{osType: "android", profileName: "Ann", deviceName: "Phone", deviceId: "d1"},
                                  {osType: "windows", profileName: "Bob", deviceName: "PC", deviceId: "d2"}]
        addFiles([["/d/a.txt", 10]])
        mouseClick(item("sendButton"))
        UploadTask.key = "654321"
        UploadTask.state = "wait"
        var table = item("nearbyTable")
        tryCompare(table, "rowCount", 2)
        verify(!item("sendKeyButton").enabled)
        var y = 0
        while (y < table.height && table.rowAt(20, y) !== 1)
            ++y
        mouseClick(table, 20, y + 5)
        verify(item("sendKeyButton").enabled)
        screenshot("wait-nearby")
        var dialog = findChild(item("transferView"), "pushKeyDialog")
        mouseClick(item("sendKeyButton"))
        compare(dialog.text, "Do you really want to send the key(654321) to (Bob)?")
        dialog.click(StandardButton.Ok)
        compare(PushKeyTask.calls, [["pushKey", "654321", "d2"]])
        // The push's outcome is said, not assumed.
        compare(item("pushResultText").text, "Sending the key to Bob...")
        PushKeyTask.state = "error"
        compare(item("pushResultText").text, "The key could not be sent to Bob.")
        screenshot("wait-push-failed")
        PushKeyTask.state = "done"
        compare(item("pushResultText").text, "The key was sent to Bob.")
        // A refresh keeps the chosen row index.
        SearchNearbyTask.found = [{osType: "ios", profileName: "Cy", deviceName: "Pad", deviceId: "d3"},
                                  {osType: "ios", profileName: "Di", deviceName: "Pad", deviceId: "d4"}]
        mouseClick(item("refreshButton"))
        verify(item("sendKeyButton").enabled)
        mouseClick(item("sendKeyButton"))
        dialog.click(StandardButton.Ok)
        compare(PushKeyTask.calls[1], ["pushKey", "654321", "d4"])
        UploadTask.state = "ready"
        SearchNearbyTask.found = []
    }

    function test_finishedTransfersAreRecordedEvenWhenShorteningFails() {
        var history = item("historyList").model
        var before = history.count
        addFiles([["/d/a.txt", 10]])
        UploadTask.upload = true
        mouseClick(item("save24Button"))
        compare(UploadTask.upload, true)
        UploadTask.key = "777777"
        UploadTask.linkUrl = "https://127.0.0.1:1/k/abc"
        UploadTask.fileListModel = [{path: "/d/a.txt", name: "a.txt", size: 10}]
        UploadTask.count = 1
        UploadTask.totalCount = 1
        UploadTask.totalSize = 10
        UploadTask.sent = 10
        UploadTask.totalProgress = 100
        UploadTask.expiration_time = 1700000000
        UploadTask.state = "transfer"
        verify(item("storedUploadBox").visible)
        verify(item("cancelButton").visible)
        screenshot("progress-save-transfer")
        UploadTask.finishedResult = "Done"
        UploadTask.state = "done"
        // The shortening service cannot be reached: the record is still written, with the full link.
        tryCompare(history, "count", before + 1, 10000)
        compare(history.get(0).key, "777777")
        compare(history.get(0).type, "save")
        compare(history.get(0).link, "https://127.0.0.1:1/k/abc")
        compare(UploadTask.linkShortUrl, "https://127.0.0.1:1/k/abc")
        compare(item("shortLinkText").text, "URL : https://127.0.0.1:1/k/abc")
        compare(history.get(0).result, "Done")
        verify(item("goHistoryButton").visible)
        screenshot("progress-save-done")
        mouseClick(item("goHistoryButton"))
        compare(UploadTask.state, "ready")
        verify(item("historyView").visible)
        screenshot("history-save")
        win.selectTab("sendrecv")
        UploadTask.upload = false
        UploadTask.fileListModel = []
    }

    function test_receiving() {
        var field = item("keyField")
        win.requestActivate()
        mouseClick(field)
        tryVerify(function () { return field.activeFocus }, 3000)
        keys.type(win, "1")
        compare(item("transferView").task, DownloadTask)
        keys.type(win, "2", Qt.Key_Return)
        compare(DownloadTask.calls, [["start", "12"]])
        compare(field.text, "")
        DownloadTask.state = "wrong_key"
        verify(item("invalidKeyText").visible)
        screenshot("receive-wrong-key")
        keys.type(win, "3")
        compare(DownloadTask.state, "ready")
        verify(!item("invalidKeyText").visible)
        field.text = ""
        mouseClick(item("receiveButton"))
        compare(DownloadTask.calls.length, 1)

        DownloadTask.fileListModel = [{path: "/down/x.txt", name: "x.txt", size: 5}]
        DownloadTask.count = 1
        DownloadTask.totalCount = 1
        DownloadTask.totalSize = 5
        DownloadTask.state = "transfer"
        compare(item("progressTitle").text, "Receive Files")
        verify(!item("storedUploadBox").visible)
        DownloadTask.finishedResult = "Done"
        DownloadTask.state = "done"
        verify(item("openFolderButton").visible)
        verify(!item("goHistoryButton").visible)
        screenshot("progress-receive-done")
        mouseClick(item("openFolderButton"))
        compare(Launcher.calls, [["openFolder", "/home/user/Downloads", "x.txt"]])
        mouseClick(item("goMainButton"))
        compare(DownloadTask.state, "ready")
        DownloadTask.finishedResult = "Failed"
        DownloadTask.state = "error"
        verify(item("goMainButton").visible)
        verify(!item("openFolderButton").visible)
        screenshot("progress-receive-error")
        mouseClick(item("goMainButton"))
        DownloadTask.fileListModel = []
    }

    function test_aSendStartedWhileFollowingAnIdleReceiveShowsItsKey() {
        item("transferView").setTask(DownloadTask)
        addFiles([["/d/a.txt", 10]])
        mouseClick(item("sendButton"))
        UploadTask.key = "135790"
        UploadTask.state = "wait"
        compare(item("transferView").task, UploadTask)
        verify(item("waitView").visible)
        UploadTask.state = "ready"
        // A receive that is under way keeps the view.
        item("transferView").setTask(DownloadTask)
        DownloadTask.state = "transfer"
        UploadTask.state = "wait"
        compare(item("transferView").task, DownloadTask)
        UploadTask.state = "ready"
        DownloadTask.state = "ready"
    }

    function test_settingsAndLoginWindows() {
        var conf = findChild(win, "confWindow")
        var login = findChild(win, "loginWindow")
        verify(conf && login)
        UpdateDeviceTask.reset()
        mouseClick(item("settingButton"))
        verify(conf.visible)
        conf.close()
        compare(UpdateDeviceTask.calls, [["start", false]])
        mouseClick(item("joinButton"))
        verify(login.visible)
        var register = shownChildren(login.contentItem)
        compare(register.length, 1)
        login.close()
        compare(shownChildren(login.contentItem).length, 0)
        mouseClick(item("loginButton"))
        verify(login.visible)
        verify(shownChildren(login.contentItem)[0] !== register[0])
        login.close()
        Settings.logon = true
        Settings.userId = "ann@example.com"
        mouseClick(item("logoutButton"))
        compare(UserTask.named("signout").length, 1)
        Settings.logon = false
    }

    function test_historyCards() {
        var history = item("historyList").model
        var recv = history.addHistory("246802", "", "recv", "Failed", 2, 3, 60, "", "/down")
        history.addHistoryFiles(recv, [{name: "a.txt", size: 10}, {name: "d/b.txt", size: 20},
                                       {name: "c.txt", size: 30}])
        var save = history.addHistory("808080", "https://s/x", "save", "Done", 1, 1, 5, 1700000000, "/home")
        history.addHistoryFiles(save, [{name: "s.txt", size: 5}])
        win.selectTab("history")
        waitForRendering(item("historyView"))
        var recvCard = item("historyCard" + recv)
        mouseClick(findChild(recvCard, "viewFileList"))
        var fileWin = findChild(item("historyView"), "historyFileWin")
        verify(fileWin.visible)
        var rows = item("historyView").historyFileModel
        compare(rows.count, 3)
        compare([rows.get(0).result, rows.get(1).result, rows.get(2).result], ["Done", "Failed", "Failed"])
        compare(rows.get(1).filepath, "/down/d/b.txt")
        verify(fileWin.title.indexOf("246802: ") === 0)
        screenshot("history-cards")
        screenshot("history-file-window", fileWin.contentItem)
        // A file still there opens; one that is gone is said to be gone.
        var fileTable = findChild(fileWin.contentItem, "historyFileTable")
        Launcher.reset()
        FileIO.sizes = {"file:///down/a.txt": 10}
        fileTable.doubleClicked(0)
        compare(Launcher.calls, [["openFile", "/down/a.txt"]])
        var gone = fileTable.goneDialog
        fileTable.doubleClicked(1)
        tryCompare(gone, "visible", true)
        compare(gone.text, "/down/d/b.txt is no longer there: it was moved or deleted.")
        gone.click(StandardButton.Ok)
        compare(Launcher.calls.length, 1)
        FileIO.sizes = {}
        fileWin.close()
        Launcher.reset()
        mouseClick(findChild(recvCard, "openFolderButton"))
        compare(Launcher.calls, [["openFolder", "/down", ""]])

        // Only stored uploads show when "Save 24 hr" is chosen.
        var filter = findChild(item("historyView"), "transferFilter")
        filter.currentIndex = 3
        verify(!recvCard.visible)
        verify(item("historyCard" + save).visible)
        filter.currentIndex = 0
        // A tab without records says so.
        var historyView = item("historyView")
        verify(!item("emptyHistoryText").visible)
        historyView.selectedTab = "mydevices"
        verify(item("emptyHistoryText").visible)
        compare(item("emptyHistoryText").text, "No transfers of this kind.")
        screenshot("history-none-of-this-kind")
        historyView.selectedTab = "transfer"
        verify(!item("emptyHistoryText").visible)
        waitForRendering(historyView)
        wait(100)

        DeleteKeyTask.reset()
        var before = history.count
        mouseClick(findChild(item("historyCard" + save), "closeButton"))
        compare(DeleteKeyTask.calls, [["start", "808080"]])
        compare(history.count, before - 1)
        mouseClick(findChild(recvCard, "closeButton"))
        compare(DeleteKeyTask.calls.length, 1)
        compare(history.count, before - 2)

        // An upload still online is deleted only after asking, and its record goes only once the
        // service has withdrawn the key; a failure keeps it and says so.
        var online = history.addHistory("909090", "https://s/y", "save", "Done", 1, 1, 5,
                                        Math.floor(Date.now() / 1000) + 3600, "/home")
        waitForRendering(item("historyView"))
        DeleteKeyTask.reset()
        var ask = findChild(item("historyView"), "deleteOnlineDialog")
        var failed = findChild(item("historyView"), "deleteFailedDialog")
        mouseClick(findChild(item("historyCard" + online), "closeButton"))
        tryCompare(ask, "visible", true)
        verify(ask.text.indexOf("The files of key 909090 are still online until ") === 0, ask.text)
        ask.click(StandardButton.Cancel)
        compare(DeleteKeyTask.calls, [])
        compare(history.count, before - 1)
        mouseClick(findChild(item("historyCard" + online), "closeButton"))
        ask.click(StandardButton.Ok)
        compare(DeleteKeyTask.calls, [["start", "909090"]])
        compare(history.count, before - 1)
        DeleteKeyTask.keyDeleted("909090", false)
        tryCompare(failed, "visible", true)
        verify(failed.text.indexOf("could not be deleted") > 0, failed.text)
        failed.click(StandardButton.Ok)
        compare(history.count, before - 1)
        mouseClick(findChild(item("historyCard" + online), "closeButton"))
        ask.click(StandardButton.Ok)
        DeleteKeyTask.keyDeleted("909090", true)
        compare(history.count, before - 2)
        win.selectTab("sendrecv")
    }

    function test_pushedKeyIsReceivedAfterOk() {
        var dialog = findChild(win, "recvKeyDialog")
        verify(dialog)
        win.selectTab("history")
        var subscription = dialog.parent ? null : null
        // The dialog is shown by the push subscription's offer.
        for (var i = 0; i < win.data.length; ++i)
            if (win.data[i].keyOffered !== undefined)
                subscription = win.data[i]
        verify(subscription)
        subscription.keyOffered("246810", "Ann")
        compare(dialog.title, "246810")
        compare(dialog.text, "Ann sends a key (246810) to you. Do you receive the key?")
        dialog.click(StandardButton.Ok)
        verify(item("transferView").visible)
        compare(item("transferView").task, DownloadTask)
        compare(DownloadTask.calls, [["start", "246810"]])
    }

    function test_getShortUrl() {
        var got = []
        win.getShortUrl("", function (s) { got.push(s) })
        compare(got, [""])
        win.getShortUrl("https://127.0.0.1:1/k/x", function (s) { got.push(s) })
        tryCompare(got, "length", 2, 10000)
        compare(got[1], "")
        // A service that never answers: given up after the time-out, still exactly one call.
        var address = Settings.serverAddr
        Settings.serverAddr = "127.0.0.1:" + silentServer.port
        win.shortUrlTimeout = 300
        win.getShortUrl("https://127.0.0.1:1/k/y", function (s) { got.push(s) })
        tryCompare(got, "length", 3, 10000)
        compare(got[2], "")
        wait(500)
        compare(got.length, 3)
        Settings.serverAddr = address
        win.shortUrlTimeout = 15000
    }

    function test_closingHidesToTrayOrEnds() {
        Settings.useSystemTray = true
        win.close()
        verify(!win.visible)
        win.visible = true
        SystemTray.reset()
        Settings.useSystemTray = false
        win.close()
        compare(SystemTray.calls, [["hide"]])
        win.visible = true
        // With a transfer running the user is asked first.
        SystemTray.reset()
        DownloadTask.state = "transfer"
        var ask = findChild(win, "quitDialog")
        win.close()
        verify(win.visible)
        tryCompare(ask, "visible", true)
        compare(SystemTray.calls, [])
        ask.click(StandardButton.Cancel)
        verify(win.visible)
        win.close()
        tryCompare(ask, "visible", true)
        ask.click(StandardButton.Ok)
        compare(SystemTray.calls, [["hide"]])
        DownloadTask.state = "ready"
        win.visible = true
        Settings.useSystemTray = true
    }

    // What ended a transfer is said in words, one for each cause the core reports.
    function test_theOutcomeIsSaidInWords() {
        var cases = [
            [DownloadTask, "done", "", [], "Done: every file was received."],
            [UploadTask, "done", "", [], "Done: every file was sent."],
            [DownloadTask, "cancel", "", [], "Cancelled: "],
            [DownloadTask, "error", "", [], "the other device went away"],
            [DownloadTask, "error", "ERROR_NO_EXIST_KEY", [], "the key is wrong or has expired"],
            [DownloadTask, "error", "ERROR_FILE_NO_DISK_SPACE", [], "the disk is full"],
            [DownloadTask, "error", "ERROR_SERVER_NETWORK", [], "the service cannot be reached"],
            [DownloadTask, "error", "ERROR_NO_EXIST_KEY", ["CON", "a:b"], "these names were refused: CON, a:b"],
            [UploadTask, "error", "ERROR_NO_REQUEST", [], "the service gave no key"],
            [UploadTask, "error", "ERROR_TOO_MANY_FILES", [], "too many files: 100001, the service accepts at most 100000"]
        ]
        var history = item("historyList").model
        for (var i = 0; i < cases.length; ++i) {
            var task = cases[i][0]
            item("transferView").setTask(task)
            task.failure = cases[i][2]
            task.refusedNames = cases[i][3]
            task.listedFiles = 100001
            task.maxFiles = 100000
            task.finishedResult = cases[i][1] === "done" ? "Done" : "Failed"
            task.state = cases[i][1]
            var outcome = item("outcomeText")
            verify(outcome.visible, i)
            verify(outcome.text.indexOf(cases[i][4]) >= 0, i + ": " + outcome.text)
            if (cases[i][1] === "error")
                screenshot("progress-outcome-" + i)
            task.state = "ready"
        }
        // The upload above never got a key: its record carries none rather than the placeholder.
        tryCompare(history.get(0), "type", "send")
        compare(history.get(0).key, "")
    }

    // A running transfer tells its speed and time left, and says so when it lost its peer.
    function test_aRunningTransferSaysHowItGoes() {
        item("transferView").setTask(DownloadTask)
        DownloadTask.totalSize = 100 * 1024 * 1024
        DownloadTask.totalSent = 40 * 1024 * 1024
        DownloadTask.speed = 2 * 1024 * 1024
        DownloadTask.state = "transfer"
        compare(item("outcomeText").text, "2 MB/s, 30 s left")
        DownloadTask.speed = 100 * 1024
        compare(item("outcomeText").text, "100 KB/s, 10:15 left")
        DownloadTask.paused = true
        DownloadTask.pass = 2
        compare(item("outcomeText").text, "Connection lost, waiting for the other device, try 2 of 6")
        screenshot("progress-paused")
        DownloadTask.state = "ready"
        DownloadTask.totalSize = 0
    }

    // The key-mode buttons show the mode the key really has, also on the next wait.
    function test_theKeyModeShownIsTheKeys() {
        addFiles([["/d/a.txt", 10]])
        mouseClick(item("sendButton"))
        UploadTask.secure = true
        UploadTask.key = "abcdefghjkmn"
        UploadTask.state = "wait"
        compare(item("waitView").selectedBtn, "secure")
        verify(Qt.colorEqual(item("secureButton").color, "#ff7360"))
        screenshot("wait-secure-again")
        clickButton("numberButton")
        verify(!UploadTask.secure)
        compare(DeleteKeyTask.calls, [["start", "abcdefghjkmn"]])
        compare(UploadTask.named("start").length, 2)
        UploadTask.state = "ready"
    }

    ScriptedHttpServer {
        id: imageServer
    }

    // Names from files, other devices and the history are shown as they are: a name that looks
    // like markup is neither rendered nor makes the window fetch the image it names.
    function test_outsideTextIsShownAsPlainText() {
        var name = '<img src="' + imageServer.baseUrl + '/x.png">'
        // The check sees a fetch: the same name in a text rendered as markup makes one.
        var probe = Qt.createQmlObject("import QtQuick 2.5; Text { textFormat: Text.RichText }", win.contentItem)
        probe.text = name
        tryVerify(function () { return imageServer.requests.length > 0 }, 5000)
        probe.destroy()
        wait(200)
        imageServer.clear()

        var view = item("transferView")
        view.fileModel.append({"path": "/d/x", "name": name, "size": 10})
        waitForRendering(win.contentItem)
        screenshot("plain-send-list")
        mouseClick(item("resetButton"))

        SearchNearbyTask.found = [{osType: name, profileName: name, deviceName: name, deviceId: "d1"}]
        UploadTask.key = "654321"
        UploadTask.state = "wait"
        var table = item("nearbyTable")
        tryCompare(table, "rowCount", 1)
        waitForRendering(win.contentItem)
        var y = 0
        while (y < table.height && table.rowAt(20, y) !== 0)
            ++y
        mouseClick(table, 20, y + 5)
        var dialog = findChild(view, "pushKeyDialog")
        mouseClick(item("sendKeyButton"))
        var question = dialog.text
        dialog.click(StandardButton.Cancel)
        screenshot("plain-nearby")
        UploadTask.state = "ready"
        SearchNearbyTask.found = []

        DownloadTask.fileListModel = [{path: "/d/x", name: name, size: 10}]
        DownloadTask.totalCount = 1
        DownloadTask.count = 1
        view.setTask(DownloadTask)
        DownloadTask.state = "transfer"
        waitForRendering(win.contentItem)
        screenshot("plain-progress")
        DownloadTask.state = "ready"
        DownloadTask.fileListModel = []

        var history = item("historyList").model
        var id = history.addHistory(name, name, "recv", name, 1, 1, 10, "", "/down")
        history.addHistoryFiles(id, [{name: name, size: 10}])
        win.selectTab("history")
        waitForRendering(win.contentItem)
        screenshot("plain-history")
        win.selectTab("sendrecv")

        wait(500)
        compare(imageServer.requests.length, 0)
        // A message box renders markup: there the name is escaped, so that it shows as it is.
        compare(question, "Do you really want to send the key(654321) to (&lt;img src=&quot;" + imageServer.baseUrl
                + "/x.png&quot;&gt;)?")
    }

    // The view follows the task that started last, and each task's end is recorded once, however
    // the view moves between them.
    function test_theLastStartedTaskIsFollowedAndEachEndRecordedOnce() {
        var view = item("transferView")
        var history = item("historyList").model
        var before = history.count
        UploadTask.key = "135790"
        UploadTask.finishedResult = "Done"
        UploadTask.state = "transfer"
        UploadTask.state = "done"
        compare(history.count, before + 1)
        // A pushed key accepted while the finished send is still shown.
        view.setTask(DownloadTask)
        DownloadTask.key = "246800"
        DownloadTask.state = "transfer"
        // A send handed over while the receive runs is shown at once.
        UploadTask.state = "ready"
        UploadTask.state = "wait"
        compare(view.task, UploadTask)
        verify(item("waitView").visible)
        screenshot("send-while-receiving")
        DownloadTask.finishedResult = "Done"
        DownloadTask.state = "done"
        compare(history.count, before + 2)
        compare(history.get(0).type, "recv")
        UploadTask.state = "done"
        compare(history.count, before + 3)
        view.setTask(DownloadTask)
        view.setTask(UploadTask)
        compare(history.count, before + 3)
        UploadTask.state = "ready"
        DownloadTask.state = "ready"
    }

    // A required update and a pushed key that cannot be taken now are said, not dropped.
    function test_noticesAreShown() {
        var notice = findChild(win, "noticeDialog")
        UpdateDeviceTask.versionChanged("9.1.0", "See the web site.")
        tryCompare(notice, "visible", true)
        compare(notice.title, "Update required")
        compare(notice.text, "Version 9.1.0 of Trivane is required to keep using the service. Please update.\n\nSee the web site.")
        notice.click(StandardButton.Ok)

        DownloadTask.state = "transfer"
        var offer = findChild(win, "recvKeyDialog")
        offer.title = "555666"
        offer.click(StandardButton.Ok)
        compare(DownloadTask.named("start").length, 0)
        tryCompare(notice, "visible", true)
        compare(notice.title, "Key not received")
        verify(notice.text.indexOf("the key 555666 was not received") > 0, notice.text)
        notice.click(StandardButton.Ok)
        DownloadTask.state = "ready"
    }

    // The window works by keyboard: the tab rows by arrows, buttons by Enter, a pasted key
    // without its spaces and line end; icon-only buttons carry names.
    function test_keyboardAndNames() {
        tryVerify(function () {
            win.requestActivate()
            win.selectTab("sendrecv")
            return item("transferTab").activeFocus
        }, 5000)
        keys.type(win, "", Qt.Key_Down)
        verify(item("historyView").visible)
        verify(item("historyTab").activeFocus)
        keys.type(win, "", Qt.Key_Up)
        verify(item("transferView").visible)

        var field = item("keyField")
        field.forceActiveFocus()
        field.text = " 123 456\n"
        keys.type(win, "", Qt.Key_Return)
        compare(DownloadTask.calls, [["start", "123456"]])

        var receive = item("receiveButton")
        compare(receive.Accessible.name, "Receive")
        compare(item("settingButton").Accessible.name, "Settings")
        receive.forceActiveFocus()
        field.text = "777 888"
        keys.type(win, "", Qt.Key_Return)
        compare(DownloadTask.calls[1], ["start", "777888"])
        screenshot("keyboard-focus-receive")

        UploadTask.key = "123456"
        UploadTask.state = "wait"
        compare(item("numberButton").Accessible.name, "Number key")
        compare(item("secureButton").Accessible.name, "Secure key")
        UploadTask.state = "ready"
    }
}
