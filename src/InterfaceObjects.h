// The start-up steps that connect the program's objects to the interface and the desktop: the
// background version check, the singletons of the QML module "Moravel" 1.0, and, once the main
// window exists, analytics, tray, window messages, the command line's paths and the updater.
#pragma once

#include "Analytics.h"
#include "Tray.h"

#include <QStringList>

class QQuickWindow;

// The shared version-check bridge starts checking in the background, before any window exists.
void startVersionCheck();

// Registers the sixteen singletons, in the order the interface expects them.
void registerInterfaceObjects();

// Everything that needs the main window; lives on main's stack until the event loop ends.
class ShellWiring {
public:
    // `paths` is the first positional argument of the command line, if any: ";"-joined paths to
    // send at once.
    ShellWiring(QQuickWindow* window, const QStringList& positionalArguments);
    // Detaches the core's event hook, so that no late worker reaches a window being destroyed.
    ~ShellWiring();

    bool hasTray() const { return hasTray_; }

private:
    GA analytics;
    TrayMenu trayMenu;
    bool hasTray_ = false;
};

// Starts the updater, which is only ever looked for beside the executable; there is none on
// Linux, where packages are updated by the system.
void startUpdater();
