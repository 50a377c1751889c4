pragma Singleton
import QtQuick 2.5

QtObject {
    property string accessToken: "token"
    property string deviceId: "device-1"
    property string devicePassword: ""
    property string userId: ""
    property string userPassword: ""
    property string profileName: "Desk"
    property bool enableOverwriting: false
    property bool preserveFileTime: true
    property bool enableSearch: true
    property bool allowHiddenNames: false
    property string downloadPath: "/home/user/Downloads"
    property string serverAddr: "127.0.0.1:1"
    property string pushServerAddr: "127.0.0.1:1"
    property string myDirectoryPath: "/home/user/Downloads"
    property bool rememberUser: true
    property bool useSystemTray: true
    property bool runStartUp: false
    property bool logon: false
}
