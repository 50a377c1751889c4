/*
 * Looks for a tray host over its own short-lived X connection.
 */
#include "tray_host.h"

#include <X11/Xlib.h>

bool trayHostRuns() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        // An unreachable display counts as no host.
        return false;
    }
    const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    const bool owned = XGetSelectionOwner(display, selection) != None;
    XCloseDisplay(display);
    return owned;
}
