// The key of a send that waits for its receiver: digits or QR image, key modes and the countdown.
import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Layouts 1.1
import Moravel 1.0
import "WindowFunctions.js" as WindowFunctions

Item {
    id: waitView

    property var keyColors: ["#222222", "#444444", "#999999", "#293b47", "#0acddc", "#cad8dd", "#90e6f4",
        "#637e90", "#01889d"]
    property int waitTime: 10 * 60
    property int restTime: 0
    property string selectedBtn: "number"
    property string copyHint: qsTr("Click above key to copy")
    // Only a key with a web link (a stored send) has something to put in a QR image.
    readonly property bool hasLink: UploadTask.linkUrl !== ""
    readonly property bool qrShown: selectedBtn === "qr" && hasLink
    readonly property string qrSource: UploadTask.linkUrl === "" ? ""
        : serviceUrl + "/chart?chs=120x120&chld=l|0&cht=qr&chl=" + UploadTask.linkUrl

    implicitHeight: 230
    state: UploadTask.state

    function randomColor() {
        return keyColors[Math.floor(Math.random() * keyColors.length)]
    }

    function restartCountdown() {
        restTime = waitTime
        countdown.restart()
    }

    function changeKeyMode(secure) {
        if (UploadTask.secure !== secure) {
            DeleteKeyTask.start(UploadTask.key)
            UploadTask.secure = secure
            // The same files as the key shown, wherever they came from (the send list, or a
            // hand-off from the file manager that never filled it).
            UploadTask.restart()
            restartCountdown()
        }
    }

    onStateChanged: {
        if (state === "wait") {
            // A key-mode change also passes through "wait": the mode shown is the one the key has.
            selectedBtn = UploadTask.secure ? "secure" : "number"
            copyHint = qsTr("Click above key to copy")
            restartCountdown()
        } else {
            // Also on "error": a countdown left running would later throw the error view back
            // to the start and delete the key again.
            countdown.stop()
        }
    }

    Timer {
        id: countdown
        objectName: "countdown"
        interval: 1000
        repeat: true
        triggeredOnStart: true
        onTriggered: {
            restTime = restTime - 1
            if (restTime <= 0) {
                stop()
                cancelWait()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 155
            spacing: 10

            Item {
                id: keyArea
                objectName: "keyArea"
                Layout.fillWidth: true
                Layout.fillHeight: true

                Row {
                    objectName: "keyDigits"
                    anchors.centerIn: parent
                    visible: !qrShown
                    Repeater {
                        model: 8
                        Text {
                            textFormat: Text.PlainText
                            objectName: "keyDigit" + index
                            readonly property string key: UploadTask.key
                            visible: index < 6 || index < key.length
                            text: index < key.length ? key.charAt(index) : ""
                            color: index < key.length ? randomColor() : "transparent"
                            font.family: "Arial"
                            font.pixelSize: 72
                            font.bold: true
                        }
                    }
                }

                Rectangle {
                    objectName: "qrBox"
                    anchors.centerIn: parent
                    width: 135
                    height: 135
                    color: "#00cced"
                    visible: qrShown
                    Image {
                        objectName: "qrImage"
                        anchors.centerIn: parent
                        width: 120
                        height: 120
                        cache: false
                        source: parent.visible ? qrSource : ""
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        copyText.copyToClipboard(transferView.task.key)
                        copyHint = qsTr("The key has been copied to clipboard!")
                    }
                }
            }

            Column {
                Layout.alignment: Qt.AlignVCenter
                spacing: 8
                Repeater {
                    model: [{
                            "name": "number",
                            "label": qsTr("Number key"),
                            "icon": "../../images/ic_number.png"
                        }, {
                            "name": "secure",
                            "label": qsTr("Secure key"),
                            "icon": "../../images/ic_lock.png"
                        }, {
                            "name": "qr",
                            "label": qsTr("QR code of the link"),
                            "icon": "../../images/ic_qr.png"
                        }]
                    FlatButton {
                        objectName: modelData.name + "Button"
                        visible: modelData.name !== "qr" || hasLink
                        width: 32
                        height: 32
                        color: selectedBtn === modelData.name ? "#ff7360" : "#999999"
                        hoverColor: selectedBtn === modelData.name ? "#ff7360" : "#888888"
                        iconSource: modelData.icon
                        accessibleName: modelData.label
                        Accessible.checkable: true
                        Accessible.checked: selectedBtn === modelData.name
                        onClicked: {
                            // Decided by the key's real mode, not by which button looks selected.
                            if (modelData.name !== "qr")
                                changeKeyMode(modelData.name === "secure")
                            selectedBtn = modelData.name
                        }
                    }
                }
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            visible: !qrShown
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "../../images/ic_info.png"
            }
            Text {
                textFormat: Text.PlainText
                objectName: "copyHint"
                anchors.verticalCenter: parent.verticalCenter
                text: copyHint
                color: "#ff7360"
                font.family: "Arial"
                font.pixelSize: 13
            }
        }

        Rectangle {
            id: track
            objectName: "countdownBar"
            Layout.fillWidth: true
            height: 20
            color: "#b8eef7"
            Rectangle {
                anchors.right: parent.right
                height: parent.height
                width: Math.max(0, track.width - (waitTime - restTime) * track.width / waitTime)
                color: "#00b0cc"
            }
        }

        Text {
            textFormat: Text.PlainText
            objectName: "remainingText"
            Layout.alignment: Qt.AlignRight
            text: qsTr("Time remaining : %1").arg(WindowFunctions.minutesSeconds(Math.max(0, restTime)))
            color: "#999999"
            font.family: "Arial"
            font.pixelSize: 14
        }
    }
}
