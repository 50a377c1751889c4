// Stand-in for the program's settings object: plain properties, and a log of every write.
pragma Singleton
import QtQuick 2.9

QtObject {
    property string deviceId: "device-1"
    property string userId: ""
    property string userPassword: ""
    property string profileName: "desk"
    property bool enableOverwriting: false
    property bool preserveFileTime: true
    property bool enableSearch: true
    property bool allowHiddenNames: false
    property string downloadPath: "/tmp/downloads"
    property string serverAddr: "127.0.0.1:1"
    property string pushServerAddr: "127.0.0.1:1"
    // The test folder: a listing that stays the same from run to run.
    readonly property string testFolder: String(Qt.resolvedUrl("..")).replace(/^file:\/\//, "").replace(/\/$/, "")
    property string myDirectoryPath: testFolder
    property bool rememberUser: true
    property bool useSystemTray: true
    property bool runStartUp: false
    property bool logon: false
    // The settings object never reads back an empty profile name.
    property string defaultProfileName: "host"

    property var writes: []

    function reset() {
        userId = ""
        userPassword = ""
        profileName = "desk"
        enableOverwriting = false
        preserveFileTime = true
        enableSearch = true
        allowHiddenNames = false
        downloadPath = "/tmp/downloads"
        myDirectoryPath = testFolder
        serverAddr = "127.0.0.1:1"
        rememberUser = true
        useSystemTray = true
        runStartUp = false
        logon = false
        writes = []
    }

    function note(name) {
        var w = writes
        w.push(name)
        writes = w
    }

    onUserIdChanged: note("userId")
    onUserPasswordChanged: note("userPassword")
    onProfileNameChanged: {
        if (profileName === "")
            profileName = defaultProfileName
        note("profileName")
    }
    onEnableOverwritingChanged: note("enableOverwriting")
    onPreserveFileTimeChanged: note("preserveFileTime")
    onEnableSearchChanged: note("enableSearch")
    onAllowHiddenNamesChanged: note("allowHiddenNames")
    onDownloadPathChanged: note("downloadPath")
    onMyDirectoryPathChanged: note("myDirectoryPath")
    onRememberUserChanged: note("rememberUser")
    onUseSystemTrayChanged: note("useSystemTray")
    onRunStartUpChanged: note("runStartUp")
}
