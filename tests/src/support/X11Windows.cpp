/*
 * Finds windows by title over Xlib and acts on them, or refuses when built without
 * TRIVANE_TEST_X11. Focus and close requests each go through withWindow(), which opens a
 * connection, searches the tree below the root window, runs the action and closes the connection
 * again. RootProperty instead keeps its connection as long as it lives. In the build without X11
 * the functions return false and isSet() stays false.
 */
#include "support/X11Windows.h"

#include <QByteArray>

#ifdef TRIVANE_TEST_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <memory>

namespace testsupport {

namespace {

using DisplayHandle = std::unique_ptr<Display, int (*)(Display*)>;

// Empty for a window without a name. Xlib allocates the value, so it is copied into the QString
// before XFree().
QString titleOf(Display* display, Window window) {
    XTextProperty property;
    if (!XGetWMName(display, window, &property) || !property.value)
        return {};
    const QString title =
        QString::fromUtf8(reinterpret_cast<const char*>(property.value), int(property.nitems));
    XFree(property.value);
    return title;
}

// IsViewable means that the window and its ancestors are mapped; a mapped window inside a hidden
// parent doesn't count.
bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The first viewable window below `parent` titled `title`, depth first; 0 when none.
Window find(Display* display, Window parent, const QString& title) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    // XQueryTree() lists children from the bottom of the stack up, so of two siblings with the
    // same title the lower one wins.
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (isViewable(display, children[i]) && titleOf(display, children[i]) == title)
            found = children[i];
        else
            found = find(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

bool withWindow(const QString& title, const std::function<void(Display*, Window)>& action) {
    DisplayHandle display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return false;
    const Window window = find(display.get(), DefaultRootWindow(display.get()), title);
    if (!window)
        return false;
    action(display.get(), window);
    // Waits until the server has processed the action's requests, so their effect is in place when
    // the caller goes on.
    XSync(display.get(), False);
    return true;
}

} // namespace

bool focusWindowTitled(const QString& title) {
    return withWindow(title, [](Display* display, Window window) {
        // XSetInputFocus() is an error on a window that isn't viewable, which is why find()
        // matches viewable ones only.
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    });
}

bool closeWindowTitled(const QString& title) {
    return withWindow(title, [](Display* display, Window window) {
        // The message asks the program to close the window and destroys nothing itself, so true
        // means that it was sent, not that the window is gone. Format 32 makes the data longs: the
        // protocol atom, then the time.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    });
}

struct RootProperty::Connection {
    DisplayHandle display{XOpenDisplay(nullptr), XCloseDisplay};
};

RootProperty::RootProperty(const char* name, const QByteArray& value)
    : connection_(std::make_unique<Connection>()) {
    Display* display = connection_->display.get();
    if (!display)
        return;
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(value.constData()),
                    int(value.size()));
    // The property has reached the server before the constructor returns, so a program started
    // next can read it.
    XSync(display, False);
    set_ = true;
}

// Defined here because unique_ptr needs the complete Connection to delete it, which closes the
// display.
RootProperty::~RootProperty() = default;

} // namespace testsupport

#else

namespace testsupport {

bool focusWindowTitled(const QString&) {
    return false;
}

bool closeWindowTitled(const QString&) {
    return false;
}

struct RootProperty::Connection {};
RootProperty::RootProperty(const char*, const QByteArray&) {}
RootProperty::~RootProperty() = default;

} // namespace testsupport

#endif
