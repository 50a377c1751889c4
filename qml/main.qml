// The main window: navigation, header, the three content views, secondary windows, history
// store, push subscription and the functions the views and the program call by name.
import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Window 2.2
import Moravel 1.0
import "content"
import "content/WindowFunctions.js" as WindowFunctions
import "content/analytics.js" as Analytics

ApplicationWindow {
    id: mainWindow

    readonly property int push_interval: WindowFunctions.pushInterval
    readonly property int inc_push_interval: WindowFunctions.incPushInterval
    readonly property int max_push_interval: WindowFunctions.maxPushInterval
    readonly property int margins: WindowFunctions.margins
    readonly property int spacing: WindowFunctions.margins
    readonly property string fontFamily: "Arial"
    // Where the link shortener, the QR images and the web pages live.
    readonly property string serviceUrl: "https://" + Settings.serverAddr
    // How long a link shortening may take before the link is recorded without it.
    property int shortUrlTimeout: 15000

    title: "Trivane Desktop"
    width: 820
    height: 600
    minimumWidth: 820
    minimumHeight: 600
    maximumWidth: 819
    maximumHeight: 599

    function getFileSizeString(n) {
        return WindowFunctions.fileSizeString(n)
    }

    function getFilePath(fileUrl) {
        return WindowFunctions.filePath(fileUrl, Qt.platform.os === "windows")
    }

    function getFileUrl(filePath) {
        return WindowFunctions.fileUrlOfPath(filePath, Qt.platform.os === "windows")
    }

    function gaSetup(clientId, applicationName, applicationVersion) {
        Analytics.setup(String(clientId), String(applicationName), String(applicationVersion))
        console.log("gaSetup:", clientId, applicationName, applicationVersion)
        Analytics.startSession()
    }

    function gaSendEvent(cat, act, lab, val) {
        Analytics.sendEvent(cat, act, lab, val)
    }

    // Calls `callback` once with the short form of `longUrl`, or with "" when there is none:
    // a transfer is recorded in the history even when its link cannot be shortened.
    function getShortUrl(longUrl, callback) {
        if (!longUrl) {
            callback("")
            return
        }
        var answered = false
        var xhr = new XMLHttpRequest()
        var guard = shortUrlGuard.createObject(mainWindow)
        guard.triggered.connect(function () {
            xhr.abort()
        })
        xhr.onreadystatechange = function () {
            if (xhr.readyState !== XMLHttpRequest.DONE || answered)
                return
            answered = true
            guard.destroy()
            var shortUrl = ""
            if (xhr.status === 200) {
                try {
                    shortUrl = String(JSON.parse(xhr.responseText).id || "")
                } catch (e) {
                    shortUrl = ""
                }
            }
            callback(shortUrl)
        }
        xhr.open("POST", serviceUrl + "/shortener/v1/url")
        xhr.setRequestHeader("Content-type", "application/json")
        xhr.send(JSON.stringify({
                                    "longUrl": String(longUrl)
                                }))
    }

    // Gives up a shortening request that the service leaves unanswered.
    Component {
        id: shortUrlGuard
        Timer {
            interval: shortUrlTimeout
            running: true
        }
    }

    function selectTab(tabName) {
        navigationView.selectTab(String(tabName))
    }

    // Closing ends the program when it does not stay in the tray: a running transfer would end
    // with it, so the user is asked first.
    property bool quitConfirmed: false
    readonly property bool transferRunning: UploadTask.state === "wait" || UploadTask.state === "transfer"
                                            || DownloadTask.state === "transfer"

    MessageDialog {
        id: quitDialog
        objectName: "quitDialog"
        title: qsTr("Quit Trivane")
        text: qsTr("A transfer is still running and will stop if Trivane quits. Quit anyway?")
        icon: StandardIcon.Question
        standardButtons: StandardButton.Ok | StandardButton.Cancel
        onAccepted: {
            quitConfirmed = true
            mainWindow.close()
        }
    }

    onClosing: {
        if (Settings.useSystemTray) {
            close.accepted = false
            mainWindow.hide()
            return
        }
        if (transferRunning && !quitConfirmed) {
            close.accepted = false
            quitDialog.open()
            return
        }
        quitConfirmed = false
        SystemTray.hide()
        // The program would end before the session's end left: it ends once the hit is answered,
        // or after a short wait when no answer comes.
        close.accepted = false
        mainWindow.hide()
        endSessionGuard.start()
        var request = Analytics.endSession()
        request.onreadystatechange = function () {
            if (request.readyState === XMLHttpRequest.DONE)
                Qt.quit()
        }
    }

    Timer {
        id: endSessionGuard
        interval: 3000
        onTriggered: Qt.quit()
    }

    onActiveChanged: {
        if (active)
            pushTimer.start()
    }

    Component.onCompleted: pushTimer.start()

    Action {
        id: settingAction
        tooltip: qsTr("Settings")
        iconSource: "../images/ic_setting.png"
        onTriggered: confWindow.show()
    }
    Action {
        id: joinAction
        text: qsTr("Join")
        tooltip: qsTr("Join")
        onTriggered: {
            registerView.visible = true
            loginWindow.show()
        }
    }
    Action {
        id: loginAction
        text: qsTr("Login")
        tooltip: qsTr("Login")
        onTriggered: {
            loginView.visible = true
            loginWindow.show()
        }
    }
    Action {
        id: logoutAction
        text: qsTr("Logout")
        tooltip: qsTr("Logout")
        onTriggered: UserTask.signout()
    }

    TextEdit {
        id: copyText
        visible: false
        function copyToClipboard(str) {
            text = str
            selectAll()
            copy()
        }
    }

    HistoryModel {
        id: historyModel
    }

    PushSubscription {
        id: pushTimer
        url: "https://" + Settings.pushServerAddr + "/push/v1/sub"
        onKeyOffered: {
            recvKeyDialog.title = key
            recvKeyDialog.text = WindowFunctions.dialogText(
                        qsTr("%1 sends a key (%2) to you. Do you receive the key?"), [profileName, key])
            recvKeyDialog.open()
        }
    }

    MessageDialog {
        id: recvKeyDialog
        objectName: "recvKeyDialog"
        icon: StandardIcon.Question
        standardButtons: StandardButton.Ok | StandardButton.Cancel
        onAccepted: {
            selectTab("sendrecv")
            // One receive at a time: a key accepted while another receive runs would be dropped.
            if (DownloadTask.state === "transfer") {
                noticeDialog.show(qsTr("Key not received"),
                                  WindowFunctions.dialogText(qsTr("Another receive is still running, so the key %1 was not received. Receive it once the running one has ended."),
                                                             [title]))
                return
            }
            transferView.setTask(DownloadTask)
            DownloadTask.start(title)
        }
    }

    // Tells the user something they did not ask for went wrong, or that an update is required.
    MessageDialog {
        id: noticeDialog
        objectName: "noticeDialog"
        icon: StandardIcon.Information
        standardButtons: StandardButton.Ok
        function show(heading, message) {
            title = heading
            text = message
            open()
        }
    }

    Connections {
        target: UpdateDeviceTask
        function onVersionChanged(version, message) {
            var text = qsTr("Version %1 of Trivane is required to keep using the service. Please update.").arg(version)
            if (String(message) !== "")
                text += "\n\n" + message
            noticeDialog.show(qsTr("Update required"), WindowFunctions.dialogText("%1", [text]))
        }
    }

    Row {
        anchors.fill: parent

        NavigationView {
            id: navigationView
            objectName: "navigationView"
            height: parent.height
        }

        // The header's bottom line lies over the content's first row, so that the 51-high
        // header and the 550-high content fit the 600-high window.
        Column {
            width: 580
            height: parent.height
            spacing: -1

            Rectangle {
                width: parent.width
                height: 51
                z: 1
                color: "#f9f9f9"
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: "#cccccc"
                }
                FlatButton {
                    objectName: "settingButton"
                    anchors.right: parent.right
                    width: 50
                    height: 50
                    color: "#999999"
                    hoverColor: "#666666"
                    action: settingAction
                    accessibleName: qsTr("Settings")
                }
            }

            Rectangle {
                width: parent.width
                height: 550
                color: "white"

                TransferView {
                    id: transferView
                    objectName: "transferView"
                    anchors.fill: parent
                    visible: navigationView.selectedTab.objectName === "transferTab"
                }
                MyDevicesView {
                    id: myDeviceView
                    objectName: "myDeviceView"
                    anchors.fill: parent
                    visible: navigationView.selectedTab.objectName === "myDeviceTab"
                }
                HistoryView {
                    id: historyView
                    objectName: "historyView"
                    anchors.fill: parent
                    visible: navigationView.selectedTab.objectName === "historyTab"
                }
            }
        }
    }

    Window {
        id: confWindow
        objectName: "confWindow"
        property bool shown: false
        title: qsTr("Setting")
        minimumWidth: 430
        minimumHeight: 536
        maximumWidth: 429
        maximumHeight: 535
        visible: false
        onVisibleChanged: {
            if (visible)
                shown = true
            else if (shown)
                UpdateDeviceTask.start()
        }
        Shortcut {
            sequence: "Esc"
            onActivated: confWindow.close()
        }
        SettingView {
            objectName: "settingView"
            anchors.fill: parent
        }
    }

    Window {
        id: loginWindow
        objectName: "loginWindow"
        title: qsTr("Login")
        minimumWidth: 330
        minimumHeight: 436
        maximumWidth: 329
        maximumHeight: 435
        modality: Qt.ApplicationModal
        visible: false
        onVisibleChanged: {
            if (!visible) {
                loginView.visible = false
                registerView.visible = false
            }
        }
        Shortcut {
            sequence: "Esc"
            onActivated: loginWindow.close()
        }
        LoginView {
            id: loginView
            objectName: "loginView"
            anchors.fill: parent
            visible: false
        }
        RegisterView {
            id: registerView
            objectName: "registerView"
            anchors.fill: parent
            visible: false
        }
    }
}
