// The History tab: one card per recorded transfer, filtered by tab and kind.
import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.1
import QtQuick.Window 2.2
import Moravel 1.0
import "WindowFunctions.js" as WindowFunctions

Item {
    id: historyView

    property string selectedTab: "transfer" // or "mydevices"
    readonly property bool myDevicesTab: selectedTab === "mydevices"
    readonly property string filterValue: myDevicesTab ? myDevicesFilter.value : transferFilter.value
    property alias historyFileModel: historyFileModel

    width: 580
    height: 550

    function dateTimeText(ms) {
        return new Date(ms).toLocaleString(Qt.locale(), Locale.ShortFormat)
    }

    function showFiles(record) {
        historyFileModel.clear()
        var rows = WindowFunctions.historyFileRows(historyModel.getHistoryFiles(record.history_id, record.count),
                                                   record.result, record.count, record.target_path)
        for (var i = 0; i < rows.length; ++i)
            historyFileModel.append(rows[i])
        historyFileWin.title = myDevicesTab ? qsTr("To: %1 / %2").arg(record.profile_name).arg(record.device_name)
                                            : record.key + ": " + dateTimeText(record.creation_time)
        historyFileWin.show()
    }

    function openFolder(record) {
        var files = historyModel.getHistoryFiles(record.history_id, record.count)
        if (files.length === 1) {
            var path = WindowFunctions.historyFilePath(String(files[0].filepath), record.target_path)
            var cut = path.lastIndexOf("/")
            Launcher.openFolder(path.substring(0, cut), path.substring(cut + 1))
        } else {
            Launcher.openFolder(record.target_path, "")
        }
    }

    // Stored uploads whose key is being withdrawn: key to record id. Their record goes once the
    // service confirms, so that a record never disappears while its files stay online.
    property var pendingDeletes: ({})

    function stillOnline(record) {
        return record.type === "save" && record.key !== "" && record.expiration_time !== ""
                && Number(record.expiration_time) * 1000 > Date.now()
    }

    function deleteRecord(record) {
        if (!stillOnline(record)) {
            // Past its expiry the service has let the files go; withdrawing the key is a formality.
            if (record.type === "save")
                DeleteKeyTask.start(record.key)
            historyModel.delHistory(record.history_id)
            return
        }
        deleteOnlineDialog.key = record.key
        deleteOnlineDialog.recordId = record.history_id
        deleteOnlineDialog.text = WindowFunctions.dialogText(
                    qsTr("The files of key %1 are still online until %2. Delete them from the service and this record?"),
                    [record.key, dateTimeText(Number(record.expiration_time) * 1000)])
        deleteOnlineDialog.open()
    }

    MessageDialog {
        id: deleteOnlineDialog
        objectName: "deleteOnlineDialog"
        property string key
        property var recordId
        title: qsTr("Delete upload")
        icon: StandardIcon.Question
        standardButtons: StandardButton.Ok | StandardButton.Cancel
        onAccepted: {
            var pending = pendingDeletes
            pending[key] = recordId
            pendingDeletes = pending
            DeleteKeyTask.start(key)
        }
    }

    MessageDialog {
        id: deleteFailedDialog
        objectName: "deleteFailedDialog"
        title: qsTr("Delete upload")
        icon: StandardIcon.Warning
        standardButtons: StandardButton.Ok
    }

    Connections {
        target: DeleteKeyTask
        function onKeyDeleted(key, deleted) {
            var pending = pendingDeletes
            if (!(key in pending))
                return
            var id = pending[key]
            delete pending[key]
            pendingDeletes = pending
            if (deleted) {
                historyModel.delHistory(id)
            } else {
                deleteFailedDialog.text = WindowFunctions.dialogText(
                            qsTr("The files of key %1 could not be deleted from the service; the record is kept. Try again later."),
                            [key])
                deleteFailedDialog.open()
            }
        }
    }

    ListModel {
        id: historyFileModel
    }

    Window {
        id: historyFileWin
        objectName: "historyFileWin"
        width: 480
        height: 250
        visible: false
        Shortcut {
            sequence: "Esc"
            onActivated: historyFileWin.close()
        }
        HistoryFileView {
            anchors.fill: parent
            model: historyFileModel
        }
    }

    component TabText : Text {
        textFormat: Text.PlainText
        property string tab
        font.family: "Arial"
        font.pixelSize: 14
        font.bold: true
        color: historyView.selectedTab === tab ? "#444444" : "#aaaaaa"
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: historyView.selectedTab = parent.tab
        }
    }

    component FilterBox : ComboBox {
        property var values: []
        readonly property string value: values[currentIndex] || "all"
        Layout.minimumWidth: 94
        Layout.minimumHeight: 26
    }

    Rectangle {
        id: header
        width: parent.width
        height: 50
        border.color: "#cccccc"
        border.width: 1
        RowLayout {
            anchors.fill: parent
            anchors.margins: 22
            anchors.topMargin: 0
            anchors.bottomMargin: 0
            spacing: 10
            TabText {
                objectName: "transferHistoryTab"
                tab: "transfer"
                text: qsTr("Send/Receive")
            }
            Text {
                textFormat: Text.PlainText
                text: "|"
                color: "#aaaaaa"
                font.pixelSize: 14
            }
            TabText {
                objectName: "myDevicesHistoryTab"
                tab: "mydevices"
                text: qsTr("My Devices")
            }
            Item {
                Layout.fillWidth: true
            }
            FilterBox {
                id: transferFilter
                objectName: "transferFilter"
                visible: !myDevicesTab
                model: ["All", "Send", "Receive", "Save 24 hr"]
                values: ["all", "send", "recv", "save"]
            }
            FilterBox {
                id: myDevicesFilter
                objectName: "myDevicesFilter"
                visible: myDevicesTab
                model: ["All", "Upload Files", "Get Files"]
                values: ["all", "send", "recv"]
            }
        }
    }

    ScrollView {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        clip: true

        ListView {
            id: recordList
            objectName: "historyList"
            model: historyModel
            delegate: HistoryCard {
                width: shown ? recordList.width : 0
                shown: WindowFunctions.historyTypeShown(model.type, historyView.myDevicesTab, historyView.filterValue)
            }
        }
    }

    // How many records the tab and filter show; with none, the view says so.
    readonly property int shownCount: {
        var n = 0
        for (var i = 0; i < historyModel.count; ++i)
            if (WindowFunctions.historyTypeShown(historyModel.get(i).type, myDevicesTab, filterValue))
                ++n
        return n
    }

    Text {
        objectName: "emptyHistoryText"
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        y: 200
        visible: shownCount === 0
        text: historyModel.count === 0 ? qsTr("No transfers yet. Files you send and receive are listed here.")
                                       : qsTr("No transfers of this kind.")
        color: "#999999"
        font.family: "Arial"
        font.pixelSize: 16
    }

    component HistoryCard : Item {
        id: card
        property bool shown: true
        readonly property bool isSave: model.type === "save"
        readonly property bool isMy: model.type.indexOf("my_") >= 0
        objectName: "historyCard" + model.history_id
        height: shown ? (isSave ? 230 : 210) + 20 : 0
        visible: shown

        Rectangle {
            x: 0
            y: 20
            width: parent.width
            height: parent.height - 20
            border.color: "#999999"
            border.width: 1

            RowLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 16

                Image {
                    Layout.alignment: Qt.AlignTop
                    source: model.type.indexOf("send") >= 0 ? "../../images/ic_send.png"
                          : model.type.indexOf("recv") >= 0 ? "../../images/ic_receive.png"
                          : "../../images/ic_save24hr.png"
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 6

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Text {
                            textFormat: Text.PlainText
                            visible: !card.isSave && !card.isMy
                            text: dateTimeText(model.creation_time)
                            font.family: "Arial"
                            font.pixelSize: 16
                            font.bold: true
                            color: "#222222"
                        }
                        Text {
                            textFormat: Text.PlainText
                            visible: card.isSave
                            text: qsTr("Key: %1").arg(model.key)
                            font.family: "Arial"
                            font.pixelSize: 16
                            font.bold: true
                            color: "#ff7360"
                        }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "linkText"
                            visible: card.isSave
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            text: "(" + (model.link || "") + ")"
                            font.family: "Arial"
                            font.pixelSize: 14
                            color: "#444444"
                        }
                        Image {
                            visible: card.isMy
                            source: model.os_type === "ios" || model.os_type === "android"
                                    ? "../../images/ic_mobile.png" : "../../images/ic_pc.png"
                        }
                        Text {
                            textFormat: Text.PlainText
                            visible: card.isMy
                            text: model.profile_name + " / " + model.device_name
                            font.family: "Arial"
                            font.pixelSize: 16
                            font.bold: true
                            color: "#222222"
                        }
                        Item {
                            Layout.fillWidth: true
                            visible: !card.isSave
                        }
                        Image {
                            objectName: "closeButton"
                            source: "../../images/btn_close_normal.png"
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: deleteRecord(model)
                            }
                        }
                    }

                    Text {
                        textFormat: Text.PlainText
                        visible: card.isSave
                        text: qsTr("Expiration Time: %1").arg(model.expiration_time !== "" && Number(model.expiration_time)
                              ? dateTimeText(Number(model.expiration_time) * 1000) : "")
                        font.family: "Arial"
                        font.pixelSize: 14
                        color: "#999999"
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "viewFileList"
                        text: qsTr("View file list (%1 files)").arg(model.total_count)
                        font.family: "Arial"
                        font.pixelSize: 14
                        font.underline: true
                        color: "#00b0cc"
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: showFiles(model)
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: getFileSizeString(model.total_size)
                        font.family: "Arial"
                        font.pixelSize: 14
                        color: "#999999"
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "resultText"
                        text: model.result
                        font.family: "Arial"
                        font.pixelSize: 14
                        color: "#ff7360"
                    }
                    Rectangle {
                        width: 400
                        height: 1
                        color: "#cccccc"
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignRight
                        spacing: 10
                        FlatButton {
                            objectName: "openFolderButton"
                            visible: model.type.indexOf("recv") >= 0
                            Layout.minimumWidth: 140
                            Layout.minimumHeight: 40
                            fontSize: 18
                            text: qsTr("Open Folder")
                            onClicked: openFolder(model)
                        }
                        FlatButton {
                            objectName: "copyKeyButton"
                            visible: card.isSave && model.result === "Done"
                            Layout.minimumWidth: 140
                            Layout.minimumHeight: 40
                            fontSize: 18
                            text: qsTr("Copy Key")
                            onClicked: copyText.copyToClipboard(model.key)
                        }
                        FlatButton {
                            objectName: "copyLinkButton"
                            visible: card.isSave && model.result === "Done"
                            Layout.minimumWidth: 140
                            Layout.minimumHeight: 40
                            fontSize: 18
                            text: qsTr("Copy Link")
                            onClicked: copyText.copyToClipboard(model.link)
                        }
                        Item {
                            Layout.fillHeight: true
                        }
                    }
                }
            }
        }
    }
}
