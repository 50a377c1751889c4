// What a stand-in was asked to do, in order: [name, arg, ...] per call.
import QtQuick 2.5

QtObject {
    property var calls: []
    function record() {
        calls = calls.concat([Array.prototype.slice.call(arguments)])
    }
    function named(name) {
        return calls.filter(function (c) {
            return c[0] === name
        })
    }
    function reset() {
        calls = []
    }
}
