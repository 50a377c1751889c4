// The left column of the main window: logo, device and account blocks, tabs and store links.
import QtQuick 2.5
import QtQuick.Controls 1.4
import Moravel 1.0

Rectangle {
    id: navigationView

    property Item selectedTab: transferTab
    // The service's web site; the store and feedback links are its pages.
    property string webSite: "https://" + Settings.serverAddr

    width: 240
    color: "#293b47"

    // The shown tab row before or after `row`, selected and focused.
    function stepTab(row, step) {
        var rows = [transferTab, myDeviceTab, historyTab].filter(function (r) {
            return r.visible
        })
        var at = rows.indexOf(row) + step
        if (at >= 0 && at < rows.length)
            selectTab(rows[at].tabName)
    }

    function selectTab(tabName) {
        var row = tabName === "mydevices" ? myDeviceTab : tabName === "history" ? historyTab : transferTab
        selectedTab.focus = false
        selectedTab = row
        row.forceActiveFocus()
    }

    // Signing out hides the My Devices tab: its view must not stay shown without it.
    Connections {
        target: Settings
        function onLogonChanged() {
            if (!Settings.logon && navigationView.selectedTab === myDeviceTab)
                navigationView.selectTab("sendrecv")
        }
    }

    component TabRow : Rectangle {
        id: row
        property string caption
        property url icon
        property string tabName
        width: navigationView.width
        height: 56
        color: navigationView.selectedTab === row || mouse.containsMouse ? "#1d2d37" : "#293b47"
        // Reached by Tab; Up and Down move between the rows, Enter or Space opens one.
        activeFocusOnTab: visible
        Accessible.role: Accessible.PageTab
        Accessible.name: caption
        Accessible.selected: navigationView.selectedTab === row
        Accessible.onPressAction: selectTab(row.tabName)
        Keys.onReturnPressed: selectTab(row.tabName)
        Keys.onEnterPressed: selectTab(row.tabName)
        Keys.onSpacePressed: selectTab(row.tabName)
        Keys.onUpPressed: navigationView.stepTab(row, -1)
        Keys.onDownPressed: navigationView.stepTab(row, 1)
        Rectangle {
            objectName: "focusFrame"
            anchors.fill: parent
            color: "transparent"
            border.color: "#00b0cc"
            border.width: 2
            visible: row.activeFocus
        }
        Rectangle {
            width: 4
            height: parent.height
            color: navigationView.selectedTab === row ? "#00b0cc" : "transparent"
        }
        Image {
            id: icon
            x: 30
            anchors.verticalCenter: parent.verticalCenter
            source: row.icon
        }
        Text {
            textFormat: Text.PlainText
            x: 70
            anchors.verticalCenter: parent.verticalCenter
            text: row.caption
            color: "white"
            font.family: "Arial"
            font.pixelSize: 16
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: selectTab(row.tabName)
        }
    }

    Column {
        id: blocks
        width: parent.width

        Rectangle {
            width: parent.width
            height: 50
            color: "#00b0cc"
            Image {
                anchors.centerIn: parent
                source: "../../images/logo.png"
            }
        }

        Rectangle {
            width: parent.width
            height: 94
            color: "#394c59"
            Row {
                x: 24
                y: 22
                spacing: 6
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    source: "../../images/ic_device_name.png"
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Device name :")
                    color: "#8fa6b5"
                    font.family: "Arial"
                    font.pixelSize: 12
                }
            }
            Row {
                x: 24
                y: 48
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    objectName: "profileNameText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 170)
                    elide: Text.ElideRight
                    text: Settings.profileName
                    color: "white"
                    font.family: "Arial"
                    font.pixelSize: 16
                }
                Image {
                    objectName: "profileEditButton"
                    anchors.verticalCenter: parent.verticalCenter
                    source: "../../images/modify.png"
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: settingAction.trigger()
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: 87
            Column {
                anchors.centerIn: parent
                spacing: 10
                visible: Settings.logon
                Text {
                    textFormat: Text.PlainText
                    objectName: "userIdText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, 200)
                    elide: Text.ElideRight
                    text: Settings.userId
                    color: "white"
                    font.family: "Arial"
                    font.pixelSize: 14
                }
                FlatButton {
                    objectName: "logoutButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 72
                    height: 20
                    radius: 10
                    fontSize: 12
                    action: logoutAction
                }
            }
            Row {
                anchors.centerIn: parent
                spacing: 12
                visible: !Settings.logon
                FlatButton {
                    objectName: "joinButton"
                    width: 72
                    height: 20
                    radius: 10
                    fontSize: 12
                    action: joinAction
                }
                FlatButton {
                    objectName: "loginButton"
                    width: 72
                    height: 20
                    radius: 10
                    fontSize: 12
                    color: "#ff7360"
                    action: loginAction
                }
            }
        }

        TabRow {
            id: transferTab
            objectName: "transferTab"
            caption: qsTr("Send/Receive")
            icon: "../../images/ic_sendrecv.png"
            tabName: "sendrecv"
        }
        TabRow {
            id: myDeviceTab
            objectName: "myDeviceTab"
            caption: qsTr("My Devices")
            icon: "../../images/ic_mydevice.png"
            tabName: "mydevices"
            visible: Settings.logon
        }
        TabRow {
            id: historyTab
            objectName: "historyTab"
            caption: qsTr("History")
            icon: "../../images/ic_history.png"
            tabName: "history"
        }
    }

    // The rest of the column under the tab rows; with the third row (signed in)
    // it is only about 200 high, so its content is centred with tight spacing.
    Item {
        id: restArea
        anchors.top: blocks.bottom
        anchors.bottom: parent.bottom
        width: parent.width
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: restArea.verticalCenter
        spacing: 6

        Repeater {
            model: [{
                    "image": "../../images/btn_appstore.png",
                    "page": "/apps/ios"
                }, {
                    "image": "../../images/btn_playstore.png",
                    "page": "/apps/android"
                }, {
                    "image": "../../images/btn_chrome.png",
                    "page": "/apps/chrome"
                }]
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: modelData.image
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Qt.openUrlExternally(navigationView.webSite + modelData.page)
                }
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: Settings.serverAddr
            color: "#8fa6b5"
            font.family: "Arial"
            font.pixelSize: 12
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: Qt.openUrlExternally(navigationView.webSite)
            }
        }
        FlatButton {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 142
            height: 20
            radius: 10
            fontSize: 12
            color: "#394c59"
            text: qsTr("Feedback")
            iconSource: "../../images/ic_mail.png"
            onClicked: Qt.openUrlExternally(navigationView.webSite + "/#slide5")
        }
    }
}
