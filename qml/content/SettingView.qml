// The Settings window's content: every control writes its setting the moment it changes.
import QtQuick 2.9
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.3
import Moravel 1.0
import "WindowFunctions.js" as WindowFunctions

Item {
    id: view

    property int sideMargins: WindowFunctions.margins
    property int columnSpacing: WindowFunctions.margins
    property alias userGroupState: userGroup.state

    function localPath(url) {
        return WindowFunctions.filePath(url.toString(), Qt.platform.os === "windows")
    }

    ColumnLayout {
        anchors {
            fill: parent
            margins: view.sideMargins
        }
        spacing: view.columnSpacing

        GroupBox {
            objectName: "deviceGroup"
            title: qsTr("Device")
            Layout.fillWidth: true

            RowLayout {
                anchors.fill: parent
                Label {
                    text: qsTr("Profile Name: ")
                    Layout.minimumWidth: 100
                }
                TextField {
                    id: profileField
                    objectName: "profileField"
                    Accessible.name: qsTr("Profile name")
                    Layout.fillWidth: true
                    Component.onCompleted: text = Settings.profileName
                    onEditingFinished: {
                        var wasEmpty = text === ""
                        Settings.profileName = text
                        if (wasEmpty)
                            text = Settings.profileName
                    }
                }
            }
        }

        GroupBox {
            id: userGroup
            objectName: "userGroup"
            title: qsTr("User")
            Layout.fillWidth: true
            visible: Settings.logon
            state: "done"

            states: [
                State {
                    name: "done"
                    PropertyChanges { target: passwordField; enabled: false; text: Settings.userPassword }
                    PropertyChanges { target: changeButton; visible: true }
                    PropertyChanges { target: cancelButton; visible: false }
                    PropertyChanges { target: okButton; visible: false }
                },
                State {
                    name: "changing"
                    PropertyChanges { target: passwordField; enabled: true; text: "" }
                    PropertyChanges { target: changeButton; visible: false }
                    PropertyChanges { target: cancelButton; visible: true }
                    PropertyChanges { target: okButton; visible: true }
                },
                // The service has the new password and has not answered yet.
                State {
                    name: "waiting"
                    PropertyChanges { target: passwordField; enabled: false }
                    PropertyChanges { target: changeButton; visible: false }
                    PropertyChanges { target: cancelButton; visible: false }
                    PropertyChanges { target: okButton; visible: false }
                }
            ]

            Connections {
                target: UserTask
                function onStateChanged() {
                    if (userGroup.state !== "waiting")
                        return
                    if (UserTask.state === "changed") {
                        passwordError.text = qsTr("The password was changed.")
                        passwordError.color = "#444444"
                        passwordError.visible = true
                        userGroup.state = "done"
                    } else if (UserTask.state === "change_failed") {
                        passwordError.text = qsTr("The password was not changed. Try again.")
                        passwordError.color = "#ff7360"
                        passwordError.visible = true
                        userGroup.state = "changing"
                    }
                }
            }

            GridLayout {
                anchors.fill: parent
                columns: 2

                Label {
                    text: qsTr("User ID: ")
                    Layout.minimumWidth: 100
                }
                TextField {
                    objectName: "userIdField"
                    Accessible.name: qsTr("User ID")
                    Layout.fillWidth: true
                    enabled: false
                    text: Settings.userId
                }

                Label {
                    text: qsTr("Password: ")
                    Layout.minimumWidth: 100
                }
                TextField {
                    id: passwordField
                    objectName: "passwordField"
                    Accessible.name: qsTr("Password")
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                }

                RowLayout {
                    Layout.columnSpan: 2
                    Layout.fillWidth: true

                    Text {
                        textFormat: Text.PlainText
                        id: passwordError
                        objectName: "passwordError"
                        Layout.fillWidth: true
                        text: qsTr("Password must be at least 8")
                        color: "#ff7360"
                        font.family: "Arial"
                        font.pixelSize: 12
                        visible: false
                    }
                    Item {
                        Layout.fillWidth: !passwordError.visible
                    }
                    Button {
                        id: changeButton
                        objectName: "changeButton"
                        text: qsTr("Change Password")
                        onClicked: {
                            passwordError.visible = false
                            userGroup.state = "changing"
                            passwordField.forceActiveFocus()
                        }
                    }
                    Button {
                        id: cancelButton
                        objectName: "cancelButton"
                        text: qsTr("Cancel")
                        onClicked: {
                            passwordError.visible = false
                            userGroup.state = "done"
                        }
                    }
                    Button {
                        id: okButton
                        objectName: "okButton"
                        text: qsTr("OK")
                        onClicked: {
                            if (passwordField.text.length < 8) {
                                passwordError.text = qsTr("Password must be at least 8")
                                passwordError.color = "#ff7360"
                                passwordError.visible = true
                                return
                            }
                            passwordError.text = qsTr("Changing the password...")
                            passwordError.color = "#444444"
                            passwordError.visible = true
                            var password = passwordField.text
                            // Stored by the task once the service took it.
                            userGroup.state = "waiting"
                            UserTask.change(password)
                        }
                    }
                }
            }
        }

        GroupBox {
            objectName: "receiveGroup"
            title: qsTr("Receive")
            Layout.fillWidth: true

            ColumnLayout {
                anchors.fill: parent

                CheckBox {
                    objectName: "overwriteBox"
                    text: qsTr("Overwrite existing file")
                    Binding on checked { value: Settings.enableOverwriting }
                    onCheckedChanged: {
                        if (checked !== Settings.enableOverwriting)
                            Settings.enableOverwriting = checked
                    }
                }
                CheckBox {
                    objectName: "preserveTimeBox"
                    text: qsTr("Preserve original file timestamp")
                    Binding on checked { value: Settings.preserveFileTime }
                    onCheckedChanged: {
                        if (checked !== Settings.preserveFileTime)
                            Settings.preserveFileTime = checked
                    }
                }
                CheckBox {
                    objectName: "discoverableBox"
                    text: qsTr("Make Desktop discoverable")
                    Binding on checked { value: Settings.enableSearch }
                    onCheckedChanged: {
                        if (checked !== Settings.enableSearch)
                            Settings.enableSearch = checked
                    }
                }
                // Off by default: a name such as ".bashrc" or ".ssh/..." from a sender is refused unless
                // the user asks for hidden files here.
                CheckBox {
                    objectName: "hiddenNamesBox"
                    text: qsTr("Receive hidden files (names starting with a dot)")
                    Binding on checked { value: Settings.allowHiddenNames }
                    onCheckedChanged: {
                        if (checked !== Settings.allowHiddenNames)
                            Settings.allowHiddenNames = checked
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        text: qsTr("Directory: ")
                    }
                    TextField {
                        objectName: "downloadPathField"
                        Accessible.name: qsTr("Download folder")
                        Layout.fillWidth: true
                        readOnly: true
                        text: Settings.downloadPath
                    }
                    ToolButton {
                        objectName: "downloadPathButton"
                        Accessible.name: qsTr("Choose the download folder")
                        text: "..."
                        onClicked: downloadFolderDialog.open()
                    }
                }
            }
        }

        GroupBox {
            objectName: "systemGroup"
            title: qsTr("System")
            Layout.fillWidth: true

            ColumnLayout {
                anchors.fill: parent

                CheckBox {
                    objectName: "runStartUpBox"
                    text: Qt.platform.os === "windows" ? qsTr("Start Trivane when Windows starts")
                                                       : qsTr("Start Trivane when I log in")
                    // The start-up entry has no change signal; the box reads it once and then writes it.
                    Component.onCompleted: checked = Settings.runStartUp
                    onCheckedChanged: {
                        if (checked !== Settings.runStartUp)
                            Settings.runStartUp = checked
                    }
                }
                CheckBox {
                    objectName: "trayBox"
                    text: qsTr("Close button closes Trivane to tray")
                    Binding on checked { value: Settings.useSystemTray }
                    onCheckedChanged: {
                        if (checked !== Settings.useSystemTray)
                            Settings.useSystemTray = checked
                    }
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    FileDialog {
        id: downloadFolderDialog
        objectName: "downloadFolderDialog"
        selectFolder: true
        folder: WindowFunctions.fileUrlOfPath(Settings.downloadPath, Qt.platform.os === "windows")
        onAccepted: Settings.downloadPath = view.localPath(fileUrl)
    }
}
