// A my-device transfer as the task manager lists it, with the values a test gives it.
import QtQuick 2.9

QtObject {
    property string type: "my_send_req"
    property string state: "transfer"
    property int count: 0
    property int totalCount: 0
    property real sent: 0
    property real totalSize: 0
    property int totalProgress: 0
    property int progress: 0
    property string finishedTime: ""
    property string finishedResult: ""
    property var fileListModel: []
    property string targetPath: ""
    property string peerDeviceId: "peer-1"
    property string peerDeviceName: "laptop"
    property string peerProfileName: "Ann"
    property string peerOSType: "linux"
    property bool isFileList: false
    property int cancels: 0

    function getTransferType() {
        return type
    }
    function cancel() {
        cancels += 1
    }
}
