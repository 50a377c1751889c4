// Stand-in for the launcher: records which folders and files would be opened.
pragma Singleton
import QtQuick 2.9

QtObject {
    property var calls: []

    function openFolder(path, filename) {
        var c = calls
        c.push(["folder", path, filename === undefined ? "" : filename])
        calls = c
    }
    function openFile(path) {
        var c = calls
        c.push(["file", path])
        calls = c
    }
}
