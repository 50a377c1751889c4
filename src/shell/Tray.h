// The tray icon that shows the main window, and its two-item menu.
#pragma once

#include <QMenu>
#include <QSystemTrayIcon>

class QAction;
class QQuickWindow;

class QSystemTrayWindow : public QSystemTrayIcon {
    Q_OBJECT
public:
    using QSystemTrayIcon::QSystemTrayIcon;

    // The one process-wide tray object, created on first use.
    static QSystemTrayWindow* instance();

    // The main window; not owned. Set whether or not a tray area exists, so that the window
    // messages can always show it.
    QQuickWindow* window = nullptr;

public slots:
    void showWindow();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
};

// The context menu "Tray Menu" with "&Open" and "&Close"; the actions belong to the application.
struct TrayMenu {
    TrayMenu();
    // The program's menu, made on first use and deleted when the application quits.
    static TrayMenu& shared();

    QMenu menu;
    QAction* open;
    QAction* close;
};

// Gives the tray object the window and, where a tray area exists, shows the icon with the menu.
// Returns whether it did; without a tray area the caller turns the tray setting off, and a
// window started hidden is shown, as nothing could bring it back otherwise.
bool setUpTray(QSystemTrayWindow& tray, TrayMenu& menu, QQuickWindow* window);

// Start-up's step: the shared tray object with the shared menu; without a tray area the setting
// useSystemTray is turned off, so that the views never hide the window into a missing tray.
void setUpProgramTray(QQuickWindow* window);
