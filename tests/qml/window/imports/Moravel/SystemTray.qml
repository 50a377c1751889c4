pragma Singleton
import QtQuick 2.5

CallLog {
    function hide() { record("hide") }
    function showWindow() { record("showWindow") }
}
