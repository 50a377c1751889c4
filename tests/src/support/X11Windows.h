// What a window manager does for a user, for the tests that drive the program under a bare X
// server: give a window the keyboard focus, or ask it to close (its close button).
#pragma once

#include <QString>

namespace testsupport {

// Gives the shown window titled `title` the input focus; false when there is no such window.
bool focusWindowTitled(const QString& title);
// Sends the window titled `title` the close request a window manager sends for its close button.
bool closeWindowTitled(const QString& title);

} // namespace testsupport
