// Stand-in for the account bridge: records calls; tests set the outcome states the bridge would set.
pragma Singleton
import QtQuick 2.9

QtObject {
    property string state: "ready"
    property var calls: []

    function record(call) {
        var c = calls
        c.push(call)
        calls = c
    }
    function reset() {
        calls = []
        state = "ready"
    }
    function signin(id, password) {
        record(["signin", id, password])
    }
    function signup(id, password) {
        record(["signup", id, password])
    }
    function signout() {
        record(["signout"])
    }
    function change(password) {
        record(["change", password])
    }
}
