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
    function start(files, force) {
        record("start", files.map(function (f) {
            return f.path
        }), force === true)
    }
}
