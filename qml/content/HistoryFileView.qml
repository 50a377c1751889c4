// The files of one history record with the outcome of each.
import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Dialogs 1.2
import Moravel 1.0
import "WindowFunctions.js" as WindowFunctions

TableView {
    id: historyFileView

    objectName: "historyFileTable"
    Accessible.name: qsTr("Files of this transfer")

    TableViewColumn {
        role: "filename"
        title: qsTr("File Name")
        width: 283
        elideMode: Text.ElideRight
    }
    TableViewColumn {
        role: "filesize"
        title: qsTr("File Size")
        width: 82
        delegate: Text {
            textFormat: Text.PlainText
            text: getFileSizeString(styleData.value)
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            font.family: "Dotum"
            font.pixelSize: 12
            color: styleData.textColor
        }
    }
    TableViewColumn {
        role: "result"
        title: qsTr("Result")
        width: 65
        delegate: Text {
            textFormat: Text.PlainText
            text: styleData.value
            verticalAlignment: Text.AlignVCenter
            font.family: "Dotum"
            font.pixelSize: 12
            font.bold: true
            color: styleData.value === "Done" ? "#666666" : "#ff7360"
        }
    }
    itemDelegate: Text {
        textFormat: Text.PlainText
        text: styleData.value
        verticalAlignment: Text.AlignVCenter
        elide: styleData.elideMode
        font.family: "Dotum"
        font.pixelSize: 12
        color: styleData.textColor
    }
    rowDelegate: Rectangle {
        height: 30
        color: styleData.selected ? "lightsteelblue" : "white"
    }
    onDoubleClicked: {
        if (row < 0 || row >= model.count)
            return
        var path = String(model.get(row).filepath)
        FileIO.url = WindowFunctions.fileUrlOfPath(path, Qt.platform.os === "windows")
        if (FileIO.size() < 0) {
            goneDialog.text = WindowFunctions.dialogText(qsTr("%1 is no longer there: it was moved or deleted."),
                                                         [path])
            goneDialog.open()
            return
        }
        Launcher.openFile(path)
    }

    // Held by a property: the table's own children are its columns.
    property MessageDialog goneDialog: MessageDialog {
        objectName: "fileGoneDialog"
        title: qsTr("File not found")
        icon: StandardIcon.Warning
        standardButtons: StandardButton.Ok
    }
}
