// Whether a tray host owns the tray selection of the display's first screen. Kept apart from the
// tests because Xlib's macros clash with the test framework's names.
#pragma once

bool trayHostRuns();
