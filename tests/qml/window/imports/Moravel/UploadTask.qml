pragma Singleton
import QtQuick 2.5

TransferTaskStandIn {
    key: "??????"
    transferType: "send"
    property string linkUrl: ""
    property string linkShortUrl: ""
    property int expiration_time: 0
    property bool upload: false
    property bool secure: false
    property var lastPaths: []
    function start(files, force) {
        lastPaths = files.map(function (f) {
            return f.path
        })
        record("start", lastPaths, force === true)
    }
    function restart() {
        record("start", lastPaths, true)
    }
}
