// The properties a transfer object shows to the views, settable by tests.
import QtQuick 2.5

CallLog {
    property string state: "ready"
    property string key: ""
    property string filename: ""
    property int progress: 0
    property int totalProgress: 0
    property int count: 0
    property int totalCount: 0
    property double sent: 0
    property double totalSize: 0
    property string finishedResult: ""
    property string finishedTime: ""
    property var fileListModel: []
    property string transferType: ""
    property double totalSent: 0
    property double speed: 0
    property bool paused: false
    property int pass: 0
    readonly property int passLimit: 6
    property string failure: ""
    property var refusedNames: []
    property var listedFiles: 0
    property var maxFiles: 0
    function getTransferType() {
        return transferType
    }
    function cancel() {
        record("cancel")
    }
}
