pragma Singleton
import QtQuick 2.5

CallLog {
    property string state: "ready"
    property string userId: ""
    function signin(id, password) { record("signin", id) }
    function signup(id, password) { record("signup", id) }
    function signout() { record("signout") }
    function change(password) { record("change") }
}
