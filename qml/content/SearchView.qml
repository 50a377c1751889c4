// Nearby devices a waiting key can be pushed to, and the button that gives up the wait.
import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.1
import Moravel 1.0
import "WindowFunctions.js" as WindowFunctions

Item {
    id: searchView

    property int currentNearbyRow: -1

    // The device the key was last offered to, and whether that push is this wait's.
    property string pushedTo: ""
    property bool pushing: false
    readonly property string pushText: {
        if (!pushing)
            return ""
        switch (PushKeyTask.state) {
        case "pushing":
            return qsTr("Sending the key to %1...").arg(pushedTo)
        case "done":
            return qsTr("The key was sent to %1.").arg(pushedTo)
        case "error":
            return qsTr("The key could not be sent to %1.").arg(pushedTo)
        }
        return ""
    }

    onStateChanged: {
        pushing = false
        if (state === "wait") {
            sendKeyButton.enabled = false
            SearchNearbyTask.start()
        } else {
            sendKeyButton.enabled = true
        }
    }

    MessageDialog {
        id: pushKeyDialog
        objectName: "pushKeyDialog"
        title: qsTr("Send Key")
        icon: StandardIcon.Question
        modality: Qt.WindowModal
        standardButtons: StandardButton.Ok | StandardButton.Cancel
        onAccepted: {
            var deviceId = SearchNearbyTask.getDeviceId(currentNearbyRow)
            searchView.pushedTo = SearchNearbyTask.getProfileName(currentNearbyRow)
            searchView.pushing = true
            PushKeyTask.pushKey(UploadTask.key, deviceId)
        }
    }

    function openPushDialog() {
        pushKeyDialog.text = WindowFunctions.dialogText(qsTr("Do you really want to send the key(%1) to (%2)?"),
                                                        [UploadTask.key,
                                                         SearchNearbyTask.getProfileName(currentNearbyRow)])
        pushKeyDialog.open()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 30
        anchors.rightMargin: 30
        anchors.topMargin: 0
        anchors.bottomMargin: 10
        spacing: 8

        TabView {
            id: tabs
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 499
            style: TabViewStyle {
                frame: Rectangle {
                    color: "white"
                    border.color: "#637e90"
                }
                tab: Rectangle {
                    implicitWidth: 250
                    implicitHeight: 60
                    color: styleData.selected ? "#637e90" : "#99aab5"
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: styleData.title
                        color: "white"
                        font.family: "Arial"
                        font.pixelSize: 18
                    }
                }
            }

            Tab {
                title: qsTr("Nearby Device")
                TableView {
                    id: nearbyTable
                    itemDelegate: PlainCell {}
                    objectName: "nearbyTable"
                    Accessible.name: qsTr("Nearby devices")
                    anchors.fill: parent
                    model: SearchNearbyTask.peerDeviceModel
                    TableViewColumn {
                        role: "osType"
                        title: "OS"
                        width: 162
                        elideMode: Text.ElideRight
                    }
                    TableViewColumn {
                        role: "profileName"
                        title: "Profile"
                        width: 150
                        elideMode: Text.ElideRight
                    }
                    TableViewColumn {
                        role: "deviceName"
                        title: "Device"
                        width: 162
                        elideMode: Text.ElideRight
                    }
                    rowDelegate: Rectangle {
                        height: 30
                        color: styleData.selected ? "lightsteelblue" : "white"
                    }
                    // The list view makes its first row current by itself whenever the list
                    // changes; only a row the user selects counts as chosen.
                    Connections {
                        target: nearbyTable.selection
                        function onSelectionChanged() {
                            var chosen = -1
                            nearbyTable.selection.forEach(function (row) {
                                chosen = row
                            })
                            if (chosen !== -1) {
                                sendKeyButton.enabled = true
                                searchView.currentNearbyRow = chosen
                            }
                        }
                    }
                    onDoubleClicked: searchView.openPushDialog()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            FlatButton {
                objectName: "refreshButton"
                width: 30
                height: 30
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                radius: 15
                color: "#637e90"
                iconSource: "../../images/ic_refresh.png"
                accessibleName: qsTr("Search nearby devices again")
                onClicked: SearchNearbyTask.start()
            }
            Text {
                objectName: "pushResultText"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
                text: searchView.pushText
                color: PushKeyTask.state === "error" ? "#ff7360" : "#444444"
                font.family: "Arial"
                font.pixelSize: 13
            }
            FlatButton {
                id: sendKeyButton
                objectName: "sendKeyButton"
                Layout.minimumWidth: 110
                Layout.minimumHeight: 30
                radius: 15
                disabledColor: "#999999"
                disabledTextColor: "white"
                text: qsTr("Send Key")
                iconSource: "../../images/ic_share.png"
                onClicked: searchView.openPushDialog()
            }
        }

        FlatButton {
            objectName: "cancelWaitButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.minimumWidth: 210
            Layout.minimumHeight: 60
            color: "#ff7360"
            text: qsTr("Cancel")
            fontSize: 24
            onClicked: cancelWait()
        }
    }
}
