// Usage statistics in the measurement protocol (version 1): session start, session end and events,
// posted form-encoded to the collect endpoint of the configured service.
.import Moravel 1.0 as Moravel

var tid = "UA-000000-1"
var cid = ""
var appName = ""
var appVer = ""
var appID = "com.vellmark.trivane"
// Where the program was installed from: the platform it runs on ("linux", "osx"), or the store on
// Windows.
var appIID = Qt.platform.os === "windows" ? "com.windows.vending" : Qt.platform.os

// Session hits carry no content of their own; the protocol wants a hit type on every hit, and for an
// application that is a screen view, which names its screen.
var sessionHitType = "screenview"
var screenName = "Trivane Desktop"

// Read at every hit, so that a changed server address applies to the next one.
function endpoint() {
    return "https://" + Moravel.Settings.serverAddr + "/collect"
}

function setup(clientId, applicationName, applicationVersion) {
    cid = clientId
    appName = applicationName
    appVer = applicationVersion
}

// A parameter's value escaped on its own, so that "&" and "=" inside it stay part of it.
function encodeValue(value) {
    if (value === undefined || value === null)
        return ""
    // A lone surrogate cannot be written as UTF-8; it is sent as U+FFFD instead of failing the hit.
    var text = String(value).replace(/[\ud800-\udbff](?![\udc00-\udfff])|(^|[^\ud800-\udbff])[\udc00-\udfff]/g,
                                     function (match, before) {
                                         return (before === undefined ? "" : before) + "\ufffd"
                                     })
    return encodeURIComponent(text)
}

function param(name, value) {
    return "&" + name + "=" + encodeValue(value)
}

function getDefaultParams() {
    return "v=1" + param("tid", tid) + param("cid", cid) + param("an", appName) + param("av", appVer)
            + param("aid", appID) + param("aiid", appIID)
}

function sessionParams(control) {
    return getDefaultParams() + param("sc", control) + param("t", sessionHitType) + param("cd", screenName)
}

function startSession() {
    sendRequest(sessionParams("start"))
}

// Returns the request, so that a closing window can wait for its answer.
function endSession() {
    return sendRequest(sessionParams("end"))
}

function hasValue(value) {
    return value !== undefined && value !== null && value !== "" && Number(value) !== 0
}

function sendEvent(cat, act, lab, val) {
    var data = getDefaultParams() + param("t", "event") + param("ec", cat) + param("ea", act)
    if (lab !== undefined && lab !== null && String(lab) !== "")
        data += param("el", lab)
    if (hasValue(val))
        data += param("ev", val)
    sendRequest(data)
}

// The payload arrives with every value already escaped; the answer is not used.
function sendRequest(data) {
    console.log("ga:" + data)
    var request = new XMLHttpRequest()
    request.open("POST", endpoint())
    request.setRequestHeader("Content-type", "application/x-www-form-urlencoded")
    request.setRequestHeader("Content-length", data.length)
    request.setRequestHeader("Connection", "close")
    request.send(data)
    return request
}
