pragma Singleton
import QtQuick 2.5

CallLog {
    function openFolder(path, filename) {
        record("openFolder", path, filename === undefined ? "" : filename)
    }
    function openFile(path) {
        record("openFile", path)
    }
}
