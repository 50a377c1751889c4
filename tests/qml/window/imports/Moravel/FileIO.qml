pragma Singleton
import QtQuick 2.5

// Sizes come from `sizes` (URL text to bytes); anything else cannot be opened (-1).
QtObject {
    property url url
    property var sizes: ({})
    function size() {
        var s = sizes[String(url)]
        return s === undefined ? -1 : s
    }
    function path() {
        var text = String(url)
        return text.indexOf("file://") === 0 ? decodeURIComponent(text.substring(7)) : ""
    }
}
