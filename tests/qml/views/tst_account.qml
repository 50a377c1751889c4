import QtQuick 2.9
import QtQuick.Dialogs 1.2
import QtQuick.Window 2.2
import QtTest 1.2
import Moravel 1.0
import "../../../qml/content"

Item {
    id: root
    width: 100
    height: 100

    // The Login window as the main window holds it: both forms fill it, hiding it hides both.
    Window {
        id: loginWindow
        width: 330
        height: 436
        color: "white"
        title: "Login"
        onVisibleChanged: {
            if (!visible) {
                loginView.visible = false
                registerView.visible = false
            }
        }
        LoginView {
            id: loginView
            anchors.fill: parent
            visible: false
        }
        RegisterView {
            id: registerView
            anchors.fill: parent
            visible: false
        }
    }

    TestCase {
        id: test
        name: "Account"
        when: windowShown

        function init() {
            loginWindow.close()
            UserTask.reset()
            Settings.reset()
        }

        function part(view, name) {
            var found = findChild(view, name)
            verify(found, name)
            return found
        }

        function openLogin() {
            loginWindow.show()
            loginView.visible = true
            loginWindow.requestActivate()
            tryCompare(loginWindow, "active", true)
            waitForRendering(loginView)
        }

        function openRegister() {
            loginWindow.show()
            registerView.visible = true
            loginWindow.requestActivate()
            tryCompare(loginWindow, "active", true)
            waitForRendering(registerView)
        }

        function markedFields(view) {
            var names = ["emailField", "passwordField", "confirmationField"]
            var marked = []
            for (var i = 0; i < names.length; ++i) {
                var field = findChild(view, names[i])
                if (field && field.marked && part(field, "marker").visible)
                    marked.push(names[i])
            }
            return marked.join(",")
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function shoot(view, name) {
            waitForRendering(view)
            if (typeof testService !== "undefined")
                testService.saveScreenshot(view, name)
        }

        function test_signin_checks_only_for_empty_fields_data() {
            return [
                {tag: "empty e-mail", email: "", password: "secret", state: "empty_email",
                    error: "Input your email id", marked: "emailField", calls: 0},
                {tag: "empty password", email: "me@example.com", password: "", state: "empty_pass",
                    error: "Input your password", marked: "passwordField", calls: 0},
                {tag: "short password goes to the service", email: "me@example.com", password: "abc",
                    state: "ready", error: "", marked: "", calls: 1}
            ]
        }

        function test_signin_checks_only_for_empty_fields(data) {
            openLogin()
            part(loginView, "emailField").text = data.email
            part(loginView, "passwordField").text = data.password
            mouseClick(part(loginView, "loginButton"))
            compare(UserTask.state, data.state)
            compare(part(loginView, "errorText").text, data.error)
            compare(markedFields(loginView), data.marked)
            compare(UserTask.calls.length, data.calls)
            if (data.calls)
                compare(UserTask.calls[0], ["signin", data.email, data.password])
            shoot(loginView, "login_" + data.state)
        }

        function test_enter_in_either_field_signs_in() {
            openLogin()
            var email = part(loginView, "emailField")
            var password = part(loginView, "passwordField")
            email.forceActiveFocus()
            typeText("me@example.com")
            keyClick(Qt.Key_Tab)
            verify(password.activeFocus)
            typeText("pw")
            keyClick(Qt.Key_Return)
            compare(UserTask.calls, [["signin", "me@example.com", "pw"]])
            email.forceActiveFocus()
            keyClick(Qt.Key_Enter)
            compare(UserTask.calls.length, 2)
        }

        function focusOrder(view, names) {
            part(view, names[0]).forceActiveFocus()
            var seen = []
            for (var i = 0; i < names.length; ++i) {
                seen.push(part(view, names[i]).activeFocus ? names[i] : "?")
                keyClick(Qt.Key_Tab)
            }
            return seen
        }

        function test_tab_order() {
            openLogin()
            var login = ["emailField", "passwordField", "loginButton", "rememberBox", "forgotText", "emailField"]
            compare(focusOrder(loginView, login), login)
            loginWindow.close()
            openRegister()
            var register = ["emailField", "passwordField", "confirmationField", "signupButton", "emailField"]
            compare(focusOrder(registerView, register), register)
        }

        function test_signin_outcomes_data() {
            return [
                {tag: "wrong, remembered", state: "error_wrong", remember: true,
                    error: "Wrong email or password", email: "me@example.com", open: true},
                {tag: "wrong, not remembered", state: "error_wrong", remember: false,
                    error: "Wrong email or password", email: "", open: true},
                {tag: "network failure", state: "error", remember: true,
                    error: "Server Error! Please try again", email: "me@example.com", open: true},
                {tag: "signed in", state: "logon", remember: true, error: "", email: "me@example.com",
                    open: false}
            ]
        }

        function test_signin_outcomes(data) {
            Settings.rememberUser = data.remember
            openLogin()
            part(loginView, "emailField").text = "me@example.com"
            part(loginView, "passwordField").text = "password1"
            mouseClick(part(loginView, "loginButton"))
            compare(UserTask.calls.length, 1)
            UserTask.state = data.state
            compare(loginWindow.visible, data.open)
            if (data.open) {
                compare(part(loginView, "errorText").text, data.error)
                compare(part(loginView, "passwordField").text, "")
                compare(part(loginView, "emailField").text, data.email)
                shoot(loginView, "login_" + data.state + (data.remember ? "" : "_forgotten"))
            }
        }

        function test_leaving_a_state_removes_its_text_and_marker() {
            openLogin()
            UserTask.state = "empty_pass"
            compare(markedFields(loginView), "passwordField")
            UserTask.state = "ready"
            compare(part(loginView, "errorText").text, "")
            compare(markedFields(loginView), "")
        }

        function test_reopening_shows_an_empty_password_and_focuses_it() {
            Settings.userId = "me@example.com"
            Settings.userPassword = "stored password"
            openLogin()
            compare(loginWindow.title, "Login")
            UserTask.state = "empty_pass"
            keyClick(Qt.Key_Escape)
            tryCompare(loginWindow, "visible", false)
            openLogin()
            compare(part(loginView, "passwordField").text, "")
            compare(part(loginView, "emailField").text, "me@example.com")
            compare(part(loginView, "errorText").text, "")
            verify(part(loginView, "passwordField").activeFocus)
        }

        function test_remember_account_is_bound_both_ways() {
            openLogin()
            var box = part(loginView, "rememberBox")
            verify(box.checked)
            mouseClick(box)
            compare(Settings.rememberUser, false)
            Settings.serverAddr = "service.example:8443"
            compare(loginView.passwordResetUrl(), "https://service.example:8443/web/user/password/reset")
            Settings.rememberUser = true
            verify(box.checked)
            shoot(loginView, "login_start")
        }

        // The filter while typing keeps what can still become an address.
        function test_register_typing_filter_data() {
            return [
                {tag: "address", typed: "user@example.com", kept: "user@example.com"},
                {tag: "space dropped", typed: "us er@example.com", kept: "user@example.com"},
                {tag: "comma dropped", typed: "a,b@x.org", kept: "ab@x.org"},
                {tag: "second @ dropped", typed: "a@@b.org", kept: "a@b.org"},
                {tag: "separators between word runs", typed: "o'neil+tag@mail-host.example.net",
                    kept: "o'neil+tag@mail-host.example.net"}
            ]
        }

        function test_register_typing_filter(data) {
            openRegister()
            var email = part(registerView, "emailField")
            verify(email.activeFocus)
            typeText(data.typed)
            compare(email.text, data.kept)
        }

        function test_register_checks_data() {
            var good = "abcdefgh"
            return [
                {tag: "empty e-mail", email: "", password: good, confirmation: good, state: "empty_email",
                    error: "Input your email id", marked: "emailField"},
                {tag: "one-letter top label", email: "user@example.c", password: good, confirmation: good,
                    state: "error_email", error: "Invalid email format", marked: "emailField"},
                {tag: "two-letter top label", email: "user@example.co", password: good, confirmation: good,
                    state: "ready", error: "", marked: ""},
                {tag: "dotted local part and sub-domain", email: "first.last@mail.example.org",
                    password: good, confirmation: good, state: "ready", error: "", marked: ""},
                {tag: "quoted local part", email: "\"john doe\"@example.com", password: good,
                    confirmation: good, state: "ready", error: "", marked: ""},
                {tag: "address literal", email: "user@[192.168.1.10]", password: good, confirmation: good,
                    state: "ready", error: "", marked: ""},
                {tag: "dot ends the local part", email: "user.@example.com", password: good,
                    confirmation: good, state: "error_email", error: "Invalid email format",
                    marked: "emailField"},
                {tag: "two dots in a row", email: "a..b@example.com", password: good, confirmation: good,
                    state: "error_email", error: "Invalid email format", marked: "emailField"},
                {tag: "underscore in the domain", email: "user@exa_mple.com", password: good,
                    confirmation: good, state: "error_email", error: "Invalid email format",
                    marked: "emailField"},
                {tag: "digits as the top label", email: "user@example.123", password: good,
                    confirmation: good, state: "error_email", error: "Invalid email format",
                    marked: "emailField"},
                {tag: "no domain dot", email: "user@localhost", password: good, confirmation: good,
                    state: "error_email", error: "Invalid email format", marked: "emailField"},
                {tag: "empty password", email: "user@example.com", password: "", confirmation: "",
                    state: "empty_pass", error: "Input your password", marked: "passwordField"},
                {tag: "seven characters", email: "user@example.com", password: "abcdefg",
                    confirmation: "abcdefg", state: "error_pass",
                    error: "Password must be at least 8 characters long", marked: "passwordField"},
                {tag: "confirmation differs in one character", email: "user@example.com", password: good,
                    confirmation: "abcdefgH", state: "error_pass2", error: "Passwords are different",
                    marked: "confirmationField"}
            ]
        }

        function test_register_checks(data) {
            openRegister()
            compare(loginWindow.title, "Register")
            part(registerView, "emailField").text = data.email
            part(registerView, "passwordField").text = data.password
            part(registerView, "confirmationField").text = data.confirmation
            mouseClick(part(registerView, "signupButton"))
            compare(UserTask.state, data.state)
            compare(part(registerView, "errorText").text, data.error)
            compare(markedFields(registerView), data.marked)
            if (data.state === "ready")
                compare(UserTask.calls, [["signup", data.email, data.password]])
            else
                compare(UserTask.calls.length, 0)
            if (data.state !== "ready")
                shoot(registerView, "register_" + data.state)
        }

        function test_register_outcomes_data() {
            return [
                {tag: "existing", state: "error_exist", error: "Already existing email", marked: "emailField"},
                {tag: "refused password", state: "error_pass",
                    error: "Password must be at least 8 characters long", marked: "passwordField"},
                {tag: "failure", state: "error", error: "Failed to register. Please try again", marked: ""}
            ]
        }

        function test_register_outcomes(data) {
            openRegister()
            UserTask.state = data.state
            compare(part(registerView, "errorText").text, data.error)
            compare(markedFields(registerView), data.marked)
            verify(loginWindow.visible)
            shoot(registerView, "register_" + data.state)
        }

        function test_registered_dialog_leads_to_the_login_form() {
            // An address typed into the sign-in form before gives way to the new account's.
            var earlier = part(loginView, "emailField").text
            openLogin()
            part(loginView, "emailField").text = "someone@else.org"
            loginView.visible = false
            openRegister()
            part(registerView, "emailField").text = "user@example.com"
            part(registerView, "passwordField").text = "abcdefgh"
            part(registerView, "confirmationField").text = "abcdefgh"
            mouseClick(part(registerView, "signupButton"))
            UserTask.state = "done"
            var dialog = registerView.registeredDialog
            compare(dialog.title, "Registered")
            compare(dialog.text, "You have successfully registered")
            tryCompare(dialog, "visible", true)
            dialog.click(StandardButton.Ok)
            tryCompare(loginView, "visible", true)
            compare(registerView.visible, false)
            compare(loginWindow.visible, true)
            compare(loginWindow.title, "Login")
            // Hiding the form emptied it.
            compare(part(registerView, "emailField").text, "")
            compare(part(registerView, "passwordField").text, "")
            // The sign-in form offers the new account, waiting for its password.
            compare(part(loginView, "emailField").text, "user@example.com")
            compare(part(loginView, "passwordField").text, "")
            tryVerify(function () {
                return part(loginView, "passwordField").activeFocus
            })
            shoot(loginView, "login_after_register")
            // The forms are shared by all tests: leave the address as it was found.
            part(loginView, "emailField").text = earlier
        }
    }
}
