// Sign-up form of the Login window: e-mail address, password and confirmation, checked here in a
// fixed order before the account bridge is asked to register.
import QtQuick 2.9
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.3
import QtQuick.Window 2.2
import Moravel 1.0

Item {
    id: view

    property string errorText: ""
    property string markedField: "" // "email", "password", "confirmation" or ""
    property alias registeredDialog: registeredDialog

    // The filter applied while typing: text that matches, or can still grow into a match.
    readonly property var typingPattern: /\w+([-+.']\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*/
    // The address rule checked by "Sign up", over the whole text.
    readonly property var addressPattern: /^(([^<>()\[\]\\.,;:\s@"]+(\.[^<>()\[\]\\.,;:\s@"]+)*)|(".+"))@((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))$/

    signal registered

    function isAddress(text) {
        return addressPattern.test(text)
    }

    function signup() {
        UserTask.state = "ready"
        if (emailField.text === "") {
            UserTask.state = "empty_email"
            return
        }
        if (!isAddress(emailField.text)) {
            UserTask.state = "error_email"
            return
        }
        if (passwordField.text === "") {
            UserTask.state = "empty_pass"
            return
        }
        if (passwordField.text.length < 8) {
            UserTask.state = "error_pass"
            return
        }
        if (passwordField.text !== confirmationField.text) {
            UserTask.state = "error_pass2"
            return
        }
        UserTask.signup(emailField.text, passwordField.text)
    }

    function clearErrors() {
        errorText = ""
        markedField = ""
    }

    function showState(state) {
        clearErrors()
        switch (state) {
        case "empty_email":
            errorText = qsTr("Input your email id")
            markedField = "email"
            break
        case "error_email":
            errorText = qsTr("Invalid email format")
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
        case "error_pass2":
            errorText = qsTr("Passwords are different")
            markedField = "confirmation"
            break
        case "error_exist":
            errorText = qsTr("Already existing email")
            markedField = "email"
            break
        case "error":
            errorText = qsTr("Failed to register. Please try again")
            break
        case "done":
            registeredDialog.open()
            break
        }
    }

    // After a successful sign-up the same window goes on with the sign-in form.
    function showLogin() {
        var address = emailField.text // hiding the form empties it
        view.visible = false
        var siblings = view.parent ? view.parent.children : []
        for (var i = 0; i < siblings.length; ++i) {
            if (siblings[i].isLoginView) {
                siblings[i].fillRegistered(address)
                siblings[i].visible = true
            }
        }
        registered()
    }

    onVisibleChanged: {
        if (visible) {
            if (view.Window.window)
                view.Window.window.title = qsTr("Register")
            emailField.forceActiveFocus()
        } else {
            emailField.text = ""
            passwordField.text = ""
            confirmationField.text = ""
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

    MessageDialog {
        id: registeredDialog
        objectName: "registeredDialog"
        title: qsTr("Registered")
        text: qsTr("You have successfully registered")
        standardButtons: StandardButton.Ok
        onAccepted: view.showLogin()
    }

    ColumnLayout {
        anchors {
            fill: parent
            leftMargin: 25
            rightMargin: 25
            topMargin: 30
            bottomMargin: 32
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
                focus: true
                validator: RegExpValidator {
                    regExp: view.typingPattern
                }
                marked: view.markedField === "email"
                KeyNavigation.tab: passwordField
            }

            UserTextField {
                id: passwordField
                objectName: "passwordField"
                placeholderText: qsTr("Password")
                echoMode: TextInput.Password
                marked: view.markedField === "password"
                KeyNavigation.tab: confirmationField
            }

            UserTextField {
                id: confirmationField
                objectName: "confirmationField"
                placeholderText: qsTr("Confirmation Password")
                echoMode: TextInput.Password
                marked: view.markedField === "confirmation"
                KeyNavigation.tab: signupButton
            }

            Button {
                id: signupButton
                objectName: "signupButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 50
                activeFocusOnTab: true
                text: qsTr("Sign up")
                KeyNavigation.tab: emailField
                onClicked: view.signup()
                Keys.onReturnPressed: view.signup()
                Keys.onEnterPressed: view.signup()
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
    }
}
