// Pure helpers behind the main window's functions and the history view, kept apart so that
// they can be tested without a window.
.pragma library

var pushInterval = 100
var incPushInterval = 500
var maxPushInterval = 10000
// Outer margin and spacing of the settings and the transfer layout.
var margins = Qt.platform.os === "osx" ? 6 : 12

function roundTwoDecimals(x) {
    return Math.round(x * 100) / 100
}

function fileSizeString(n) {
    if (n <= 1024)
        return n + " B"
    if (n <= 1024 * 1024)
        return roundTwoDecimals(n / 1024) + " KB"
    if (n <= 1024 * 1024 * 1024)
        return roundTwoDecimals(n / 1024 / 1024) + " MB"
    return roundTwoDecimals(n / 1024 / 1024 / 1024) + " GB"
}

// "file:///C:/x" keeps "C:/x" on Windows; "file:///x" keeps "/x" elsewhere.
function filePath(fileUrl, onWindows) {
    var text = String(fileUrl)
    if (text.indexOf("file:///") !== 0)
        return text
    return text.substring(onWindows ? 8 : 7)
}

function fileUrl(path) {
    return "file:///" + path
}

// A local path without the leading "/" that fileUrl() would double.
function fileUrlOfPath(path, onWindows) {
    var text = String(path)
    return fileUrl(!onWindows && text.charAt(0) === "/" ? text.substring(1) : text)
}

// The push poll interval after a failed poll.
function grownPushInterval(interval) {
    return interval < maxPushInterval ? interval + incPushInterval : interval
}

// Whether a history record of `type` shows on a tab with the chosen filter value.
function historyTypeShown(type, myDevicesTab, filterValue) {
    if (myDevicesTab)
        return type.indexOf("my_") === 0 && (filterValue === "all" || type.indexOf("my_" + filterValue) === 0)
    return type.indexOf("my_") < 0 && (filterValue === "all" || type === filterValue)
}

// Rows of the file window of a history record: the files before the one that was moving when
// the transfer ended are "Done"; all are when the transfer succeeded.
// A file is stored with its full local path (where it was read from or written to); records
// written before that hold its name inside the transfer, under the record's folder.
function isAbsolutePath(path) {
    var text = String(path)
    return text.charAt(0) === "/" || /^[A-Za-z]:[\\/]/.test(text)
}

function historyFilePath(stored, targetPath) {
    return isAbsolutePath(stored) ? String(stored) : targetPath + "/" + stored
}

function historyFileRows(files, recordResult, count, targetPath) {
    var rows = []
    for (var i = 0; i < files.length; ++i) {
        var stored = String(files[i].filepath)
        var name = stored.substring(stored.lastIndexOf("/") + 1)
        rows.push({
                      "filename": name,
                      "filepath": historyFilePath(stored, targetPath),
                      "filesize": files[i].filesize,
                      "result": (recordResult === "Done" || i + 1 < count) ? "Done" : "Failed"
                  })
    }
    return rows
}

function twoDigits(n) {
    return (n < 10 ? "0" : "") + n
}

// "09:59" for 599 seconds.
function minutesSeconds(seconds) {
    return twoDigits(Math.floor(seconds / 60)) + ":" + twoDigits(seconds % 60)
}

// The part of a path after its last "/".
function baseName(path) {
    var text = String(path)
    return text.substring(text.lastIndexOf("/") + 1)
}

function escapeMarkup(text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
}

// `template` (a translated sentence with %1, %2, ...) filled with outside texts for a message
// box. A message box renders its text as markup when it looks like markup, so a name holding
// tags would be rendered (and its images fetched): when any value holds a "<", every value is
// escaped, and the escaped "&lt;" makes the box take the whole text as markup and show the
// values as they are.
function dialogText(template, values) {
    var escape = false
    for (var i = 0; i < values.length; ++i)
        if (String(values[i]).indexOf("<") >= 0)
            escape = true
    return String(template).replace(/%([1-9])/g, function (whole, digit) {
        var n = Number(digit) - 1
        if (n >= values.length)
            return whole
        return escape ? escapeMarkup(values[n]) : String(values[n])
    })
}

// "42 s", "3:07", "1:02:03": a time left of `seconds`.
function durationText(seconds) {
    var s = Math.max(0, Math.round(seconds))
    if (s < 60)
        return s + " s"
    var h = Math.floor(s / 3600)
    var m = Math.floor((s % 3600) / 60)
    return (h > 0 ? h + ":" + twoDigits(m) : String(m)) + ":" + twoDigits(s % 60)
}
