// Stands in for the analytics script while it is not in this tree: remembers what it was asked.
var cid = ""
var appName = ""
var appVer = ""
var hits = []

function startSession() {
    hits.push("start")
}

function endSession() {
    hits.push("end")
}

function sendEvent(cat, act, lab, val) {
    hits.push(["event", cat, act, lab, val].join("|"))
}
