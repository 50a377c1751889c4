// The files of one my-device transfer: name, size and how far each has come.
import QtQuick 2.9
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import Moravel 1.0
import "WindowFunctions.js" as WindowFunctions

TableView {
    id: table

    property var task: null
    Accessible.name: qsTr("Files in this transfer")

    function sizeText(n) {
        return WindowFunctions.fileSizeString(n)
    }

    // Files before the current one are whole, the current one shows its progress, later ones nothing.
    function progressOf(row) {
        if (!task)
            return 0
        if (row + 1 < task.count)
            return 100
        if (row + 1 === task.count)
            return task.progress
        return 0
    }

    objectName: "transferFileTable"
    model: task ? task.fileListModel : []
    rowDelegate: Rectangle {
        height: 30
        color: styleData.selected ? "lightsteelblue" : "white"
    }
    onDoubleClicked: {
        var items = task ? task.fileListModel : null
        if (items && items[row])
            Launcher.openFile(items[row].path)
    }

    TableViewColumn {
        role: "name"
        title: qsTr("File Name")
        width: 240
        delegate: Text {
            textFormat: Text.PlainText
            text: {
                var name = styleData.value === undefined ? "" : String(styleData.value)
                return name.charAt(0) === "/" ? name.substring(1) : name
            }
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            font.family: "Dotum"
            font.pixelSize: 12
        }
    }
    TableViewColumn {
        role: "size"
        title: qsTr("File Size")
        width: 72
        delegate: Text {
            textFormat: Text.PlainText
            text: styleData.value === undefined ? "" : table.sizeText(styleData.value)
            verticalAlignment: Text.AlignVCenter
            font.family: "Dotum"
            font.pixelSize: 12
        }
    }
    TableViewColumn {
        role: "size"
        title: qsTr("Progress")
        width: 145
        delegate: Item {
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                width: 120
                height: 4
                color: "#eeeeee"
                Rectangle {
                    objectName: "fileProgress"
                    anchors {
                        left: parent.left
                        top: parent.top
                        bottom: parent.bottom
                    }
                    width: 120 * table.progressOf(styleData.row) / 100
                    color: "#00b0cc"
                }
            }
        }
    }
}
