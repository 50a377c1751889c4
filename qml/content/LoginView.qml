// Sign-in form of the Login window: e-mail address and password, checked here for emptiness only,
// then handed to the account bridge, whose state decides what the form shows.
import QtQuick 2.9
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Layouts 1.3
import QtQuick.Window 2.2
import Moravel 1.0

Item {
    id: view

    readonly property bool isLoginView: true
    property string errorText: ""
    property string markedField: "" // "email", "password" or ""

    function login() {
        UserTask.state = "ready"
        if (emailField.text === "") {
            UserTask.state = "empty_email"
            return
        }
        if (passwordField.text === "") {
            UserTask.state = "empty_pass"
            return
        }
        UserTask.signin(emailField.text, passwordField.text)
    }

    // The service's password-reset page, opened in the default browser.
    function passwordResetUrl() {
        return "https://" + Settings.serverAddr + "/web/user/password/reset"
    }

    function clearErrors() {
        errorText = ""
        markedField = ""
    }

    // After a sign-up the form goes on with the new account: its address filled in, the password
    // left to type (the focus goes there once the form shows).
    function fillRegistered(address) {
        emailField.text = address
        passwordField.text = ""
    }

    function clearInputs() {
        passwordField.text = ""
        if (!Settings.rememberUser)
            emailField.text = ""
    }

    function showState(state) {
        clearErrors()
        switch (state) {
        case "empty_email":
            errorText = qsTr("Input your email id")
            markedField = "email"
            break
        case "empty_pass":
            errorText = qsTr("Input your password")
            markedField = "password"
            break
        case "error_pass":
            errorText = qsTr("Password must be at least 8 characters long")
            markedField = "password"
            break
        case "error_wrong":
            errorText = qsTr("Wrong email or password")
            clearInputs()
            break
        case "error":
            errorText = qsTr("Server Error! Please try again")
            clearInputs()
            break
        case "logon":
            if (view.Window.window)
                view.Window.window.close()
            break
        }
    }

    onVisibleChanged: {
        if (visible) {
            if (view.Window.window)
                view.Window.window.title = qsTr("Login")
            if (emailField.text !== "")
                passwordField.forceActiveFocus()
            else
                emailField.forceActiveFocus()
        } else {
            clearInputs()
            clearErrors()
        }
    }

    Connections {
        target: UserTask
        function onStateChanged() {
            if (view.visible)
                view.showState(UserTask.state)
        }
    }

    Keys.onEscapePressed: {
        if (view.Window.window)
            view.Window.window.close()
    }

    ColumnLayout {
        anchors {
            fill: parent
            leftMargin: 25
            rightMargin: 25
            topMargin: 30
            bottomMargin: 30
        }
        spacing: 10

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "../../images/logo_color.png"
        }

        Item {
            Layout.fillHeight: true
        }

        Text {
            textFormat: Text.PlainText
            objectName: "errorText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            text: view.errorText
            color: "#ff7360"
            font.family: "Arial"
            font.pixelSize: 12
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            UserTextField {
                id: emailField
                objectName: "emailField"
                placeholderText: qsTr("Email Address")
                // Filled once: later writes of the setting must not replace what the user types.
                Component.onCompleted: text = Settings.userId
                focus: true
                marked: view.markedField === "email"
                KeyNavigation.tab: passwordField
                onAccepted: view.login()
            }

            UserTextField {
                id: passwordField
                objectName: "passwordField"
                placeholderText: qsTr("Password")
                echoMode: TextInput.Password
                Component.onCompleted: text = Settings.userPassword
                marked: view.markedField === "password"
                KeyNavigation.tab: loginButton
                onAccepted: view.login()
            }

            Button {
                id: loginButton
                objectName: "loginButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 50
                activeFocusOnTab: true
                text: qsTr("Login")
                KeyNavigation.tab: rememberBox
                onClicked: view.login()
                Keys.onReturnPressed: view.login()
                Keys.onEnterPressed: view.login()
                style: ButtonStyle {
                    background: Rectangle {
                        color: control.hovered ? "#01889d" : "#00b0cc"
                    }
                    label: Text {
                        textFormat: Text.PlainText
                        text: control.text
                        color: "white"
                        font.family: "Arial"
                        font.pixelSize: 18
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 20 - 10

            CheckBox {
                id: rememberBox
                objectName: "rememberBox"
                text: qsTr("Remember Account")
                activeFocusOnTab: true
                KeyNavigation.tab: forgotText
                onCheckedChanged: {
                    if (checked !== Settings.rememberUser)
                        Settings.rememberUser = checked
                }
                Binding on checked {
                    value: Settings.rememberUser
                }
                style: CheckBoxStyle {
                    label: Text {
                        textFormat: Text.PlainText
                        text: control.text
                        color: "#999999"
                        font.family: "Arial"
                        font.pixelSize: 12
                    }
                }
            }

            Item {
                Layout.fillWidth: true
            }

            Text {
                textFormat: Text.PlainText
                id: forgotText
                objectName: "forgotText"
                text: qsTr("Forgot Password?")
                color: "#999999"
                font.family: "Arial"
                font.pixelSize: 12
                font.underline: true
                activeFocusOnTab: true
                KeyNavigation.tab: emailField

                function open() {
                    Qt.openUrlExternally(view.passwordResetUrl())
                }
                Keys.onReturnPressed: open()
                Keys.onSpacePressed: open()

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: forgotText.open()
                }
            }
        }
    }
}
