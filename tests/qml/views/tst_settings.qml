import QtQuick 2.9
import QtQuick.Window 2.2
import QtTest 1.2
import Moravel 1.0
import "../../../qml/content"

Item {
    id: root
    width: 100
    height: 100

    property int margins: 12
    property int spacing: 12

    Window {
        id: confWindow
        width: 430
        height: 536
        title: "Setting"
        color: "#eeeeee"
        SettingView {
            id: settingView
            anchors.fill: parent
        }
    }

    TestCase {
        name: "Settings"
        when: windowShown

        function init() {
            Settings.reset()
            UserTask.reset()
            settingView.userGroupState = "done"
            confWindow.show()
            confWindow.requestActivate()
            tryCompare(confWindow, "active", true)
            waitForRendering(settingView)
        }

        function part(name) {
            var found = findChild(settingView, name)
            verify(found, name)
            return found
        }

        function shoot(name) {
            waitForRendering(settingView)
            if (typeof testService !== "undefined")
                testService.saveScreenshot(settingView, name)
        }

        function test_each_box_writes_its_setting_at_once_data() {
            return [
                {tag: "overwrite", box: "overwriteBox", setting: "enableOverwriting", initial: false},
                {tag: "timestamps", box: "preserveTimeBox", setting: "preserveFileTime", initial: true},
                {tag: "discoverable", box: "discoverableBox", setting: "enableSearch", initial: true},
                {tag: "hidden names", box: "hiddenNamesBox", setting: "allowHiddenNames", initial: false},
                {tag: "start-up", box: "runStartUpBox", setting: "runStartUp", initial: false},
                {tag: "tray", box: "trayBox", setting: "useSystemTray", initial: true}
            ]
        }

        function test_each_box_writes_its_setting_at_once(data) {
            var box = part(data.box)
            compare(box.checked, data.initial)
            mouseClick(box)
            compare(Settings[data.setting], !data.initial)
            compare(Settings.writes, [data.setting])
            // Keyboard toggling writes as well.
            box.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(Settings[data.setting], data.initial)
            compare(Settings.writes, [data.setting, data.setting])
        }

        function test_every_box_at_once() {
            var boxes = ["overwriteBox", "preserveTimeBox", "discoverableBox", "hiddenNamesBox", "runStartUpBox",
                         "trayBox"]
            for (var i = 0; i < boxes.length; ++i)
                mouseClick(part(boxes[i]))
            compare(Settings.writes, ["enableOverwriting", "preserveFileTime", "enableSearch", "allowHiddenNames",
                                      "runStartUp", "useSystemTray"])
            verify(Settings.enableOverwriting && !Settings.preserveFileTime && !Settings.enableSearch
                   && Settings.allowHiddenNames && Settings.runStartUp && !Settings.useSystemTray)
            shoot("settings_all_toggled")
        }

        function test_boxes_follow_the_settings() {
            Settings.useSystemTray = false
            Settings.enableOverwriting = true
            compare(part("trayBox").checked, false)
            compare(part("overwriteBox").checked, true)
        }

        function test_profile_name() {
            var field = part("profileField")
            compare(field.text, "desk")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Return)
            compare(Settings.profileName, "a")
            field.selectAll()
            keyClick(Qt.Key_Delete)
            keyClick(Qt.Key_Return)
            // The settings object supplies a name for an empty one, and the field shows it.
            compare(Settings.profileName, "host")
            compare(field.text, "host")
            compare(part("downloadPathField").text, "/tmp/downloads")
        }

        function test_user_group_follows_sign_in() {
            compare(part("userGroup").visible, false)
            Settings.userId = "me@example.com"
            Settings.userPassword = "stored password"
            Settings.logon = true
            compare(part("userGroup").visible, true)
            compare(part("userIdField").text, "me@example.com")
            compare(part("passwordField").text, "stored password")
            compare(part("passwordField").enabled, false)
            shoot("settings_signed_in")
            Settings.logon = false
            compare(part("userGroup").visible, false)
            shoot("settings_signed_out")
        }

        function test_password_change() {
            Settings.userPassword = "old password"
            Settings.logon = true
            waitForRendering(settingView)
            var password = part("passwordField")
            mouseClick(part("changeButton"))
            compare(settingView.userGroupState, "changing")
            verify(password.enabled)
            compare(password.text, "")
            verify(password.activeFocus)
            verify(part("okButton").visible && part("cancelButton").visible && !part("changeButton").visible)

            password.text = "1234567"
            mouseClick(part("okButton"))
            verify(part("passwordError").visible)
            compare(part("passwordError").text, "Password must be at least 8")
            compare(UserTask.calls.length, 0)
            compare(settingView.userGroupState, "changing")
            shoot("settings_password_refused")

            mouseClick(part("cancelButton"))
            compare(settingView.userGroupState, "done")
            compare(password.text, "old password")
            verify(!part("passwordError").visible)

            mouseClick(part("changeButton"))
            verify(!part("passwordError").visible)
            password.text = "12345678"
            mouseClick(part("okButton"))
            compare(UserTask.calls, [["change", "12345678"]])
            // Nothing is claimed or stored before the service answers.
            compare(settingView.userGroupState, "waiting")
            compare(Settings.userPassword, "old password")
            compare(part("passwordError").text, "Changing the password...")
            UserTask.state = "changing"
            UserTask.state = "change_failed"
            compare(settingView.userGroupState, "changing")
            compare(part("passwordError").text, "The password was not changed. Try again.")
            compare(Settings.userPassword, "old password")
            shoot("settings_password_change_failed")

            password.text = "12345678"
            mouseClick(part("okButton"))
            compare(settingView.userGroupState, "waiting")
            // The task stores the password the service took, then says so.
            Settings.userPassword = "12345678"
            UserTask.state = "changed"
            compare(settingView.userGroupState, "done")
            compare(part("passwordError").text, "The password was changed.")
            compare(password.text, "12345678")
            compare(password.enabled, false)
            shoot("settings_password_changed")
        }
    }
}
