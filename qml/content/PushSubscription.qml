// The long poll on the push server: a single-shot timer that sends one poll at a time, backs off
// while polls fail and reacts to the messages that arrive.
import QtQuick 2.5
import Moravel 1.0
import "WindowFunctions.js" as WindowFunctions

Timer {
    id: pushTimer

    property string url
    property bool waiting: false

    // A key another user pushed to this device.
    signal keyOffered(string key, string profileName)

    interval: WindowFunctions.pushInterval
    repeat: false

    function growInterval() {
        interval = WindowFunctions.grownPushInterval(interval)
    }

    function handleMessage(text) {
        var message
        try {
            message = JSON.parse(text)
        } catch (e) {
            console.log("push: " + e)
            return
        }
        if (!message)
            return
        if (message.akey) {
            keyOffered(String(message.akey), String(message.profile_name || ""))
            return
        }
        if (message.action === "upload")
            TaskMgr.startUploadRes(String(message.key))
        else if (message.action === "download")
            TaskMgr.startDownloadRes(String(message.key))
    }

    function pollDone(status, text) {
        if (status === 200) {
            try {
                handleMessage(text)
            } catch (e) {
                console.log("push: " + e)
            }
            interval = WindowFunctions.pushInterval
        } else {
            if (status === 401)
                UpdateDeviceTask.start(true)
            growInterval()
        }
        waiting = false
        start()
    }

    function poll() {
        if (waiting)
            return
        waiting = true
        if (Settings.accessToken === "") {
            UpdateDeviceTask.start()
            growInterval()
        }
        var xhr = new XMLHttpRequest()
        xhr.onreadystatechange = function () {
            if (xhr.readyState === XMLHttpRequest.DONE)
                pollDone(xhr.status, xhr.responseText)
        }
        xhr.open("POST", url)
        xhr.setRequestHeader("Authorization", "Bearer " + Settings.accessToken)
        xhr.send()
    }

    onTriggered: poll()
}
