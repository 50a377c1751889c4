// Stands in for the analytics script while it is not in this tree: remembers what it was asked.
var cid = ""
var appName = ""
var appVer = ""
var hits = []

function setup(clientId, applicationName, applicationVersion) {
    cid = clientId
    appName = applicationName
    appVer = applicationVersion
}

function startSession() {
    hits.push("start")
}

function endSession() {
    hits.push("end")
}

function sendEvent(cat, act, lab, val) {
    hits.push(["event", cat, act, lab, val].join("|"))
}
