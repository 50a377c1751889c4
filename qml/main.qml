import QtQuick 2.5
import QtQuick.Window 2.2

// A stand-in main window until the real views arrive.
Window {
    id: root
    title: "Trivane Desktop"
    width: 640
    height: 480
    color: "#f4f4f4"

    function selectTab(name) {}
    function gaSetup(clientId, applicationName, applicationVersion) {}
    function gaSendEvent(category, action, label, value) {}

    Text {
        anchors.centerIn: parent
        text: "Trivane Desktop"
        font.pixelSize: 24
    }
}
