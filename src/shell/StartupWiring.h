// The start-up steps that connect the program's objects to the interface and
// to the desktop, each called once by main at its fixed place in the order.
// Objects made here live as long as this object, which lives on main's stack.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QQuickWindow;
class QAbstractNativeEventFilter;
class QMessageBox;

class StartupWiring {
public:
    // Also asks the user to unlock the keyring whenever a password kept there cannot be read.
    StartupWiring();
    ~StartupWiring();

    void startVersionCheck();                        // before the window exists
    void registerInterfaceObjects();                 // the QML singletons
    void connectAnalytics(QQuickWindow* window);     // gaSetup and the core's event hook
    void createTrayMenu();                           // "Tray Menu" with "&Open" and "&Close"
    void setUpTray(QQuickWindow* window);            // or record that there is no tray area
    void installMessageFilter(QQuickWindow* window); // window messages 0x501, 0x502, quit
    void sendCommandLineFiles(const QStringList& positionalArguments);
    void startUpdater();
    // After the event loop: no task of the program may run on while the process ends.
    void stopTasks();

private:
    void askToUnlockKeyring();

    QPointer<QMessageBox> unlockQuestion_;
    QAbstractNativeEventFilter* filter_ = nullptr; // installed for the whole run, never deleted
};
