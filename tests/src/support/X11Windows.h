// What a window manager does for a user, for the tests that drive the program under a bare X
// server: give a window the keyboard focus, or ask it to close (its close button).
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace testsupport {

// Gives the shown window titled `title` the input focus; false when there is no such window.
bool focusWindowTitled(const QString& title);
// Sends the window titled `title` the close request a window manager sends for its close button.
bool closeWindowTitled(const QString& title);

// A text property of the display's root window, as a session sets it for its programs (the
// accessibility bus's address in AT_SPI_BUS, say). The X server drops root properties when its
// last client leaves, so the property keeps a connection open while it lives.
class RootProperty {
public:
    RootProperty(const char* name, const QByteArray& value);
    ~RootProperty();
    bool isSet() const { return set_; }

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    bool set_ = false;
};

} // namespace testsupport
