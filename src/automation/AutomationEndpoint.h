// The automation endpoint of trivane-driven, the build of the program that the interface tests
// start (it is never installed). When TRIVANE_AUTOMATION_SOCKET names a local socket path, the
// program listens there and answers one JSON object per line with one JSON object per line:
//
//   {"command":"find","path":P}                -> found, visible, enabled, x, y, width, height, count
//   {"command":"get","path":P,"property":N}    -> value (QVariant as JSON; URLs as text)
//   {"command":"click","path":P[,"x":X,"y":Y]} -> a left click at the item's centre, or at X,Y
//                                                 from its top left corner
//   {"command":"doubleClick","path":P[,...]}   -> the same, double
//   {"command":"type","text":T}                -> key presses for T into the window's focused item
//   {"command":"key","key":K}                  -> one key: "Return", "Escape", "Tab", "Backspace"
//   {"command":"drop","path":P,"urls":[U...]}  -> a drag of file URLs entering and dropped on the item
//   {"command":"grab","file":F[,"window":W]}   -> a PNG of the main window (or of the window whose
//                                                 objectName or title is W) written to F
//   {"command":"dialogs"}                      -> dialogs: [{title, text, buttons:[...]}] of the
//                                                 message boxes on screen
//   {"command":"pressDialogButton","title":T,"button":B} -> a click on button B of dialog T
//   {"command":"grabDialog","title":T,"file":F}          -> a PNG of dialog T
//
// Every reply carries "ok" (and "error" when false). P is a path of objectNames separated by
// "/": each name is looked for below the item found for the one before it, across every window
// of the program; of several matches a visible one wins. Input goes through the same delivery as
// the windowing system's (mouse and keys as Qt's test functions send them), so that the real
// controls, handlers and bindings react as they do for a user.
//
// TRIVANE_LOCAL_PORTS (comma-separated, 0 for any free port) replaces the local server's fixed
// port list, so that programs started side by side by tests never compete for those ports.
#pragma once

namespace automation {

// Starts listening when the environment asks for it; called once the application object exists.
void startEndpoint();

} // namespace automation
