/*
 * Connects the tray icon and its menu to the main window. Open and a double click both lead to
 * showWindow, while Close hides the icon and quits the application. Without a tray area nothing is
 * connected and start-up turns the tray setting off.
 */
#include "shell/Tray.h"

#include "settings/QMoravelSettings.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QQuickWindow>

QSystemTrayWindow* QSystemTrayWindow::instance() {
    static QSystemTrayWindow* tray = new QSystemTrayWindow();
    return tray;
}

void QSystemTrayWindow::showWindow() {
    if (!window) {
        return;
    }
    // showNormal also restores a minimised window; the next two calls ask for it to come to the
    // front and get the focus.
    window->showNormal();
    window->raise();
    window->requestActivate();
}

void QSystemTrayWindow::trayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (window && reason == QSystemTrayIcon::DoubleClick) {
        showWindow();
    }
}

// The menu is a direct member and goes with this struct; the actions have qApp as parent and
// outlive it.
TrayMenu::TrayMenu()
    : menu(QStringLiteral("Tray Menu")), open(new QAction(QStringLiteral("&Open"), qApp)),
      close(new QAction(QStringLiteral("&Close"), qApp)) {}

TrayMenu& TrayMenu::shared() {
    static TrayMenu* menu = [] {
        auto* made = new TrayMenu();
        // A widget must go before the application object does.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [made] { delete made; });
        return made;
    }();
    return *menu;
}

bool setUpTray(QSystemTrayWindow& tray, TrayMenu& menu, QQuickWindow* window) {
    tray.window = window;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (window && !window->isVisible()) {
            tray.showWindow();
        }
        return false;
    }
    tray.setIcon(QIcon(QStringLiteral(":/images/favicon.png")));
    QObject::connect(menu.open, &QAction::triggered, &tray, &QSystemTrayWindow::showWindow);
    // Slots run in the order they were connected, so the icon is hidden before quit is called.
    QObject::connect(menu.close, &QAction::triggered, &tray, &QSystemTrayIcon::hide);
    QObject::connect(menu.close, &QAction::triggered, qApp, &QCoreApplication::quit);
    QObject::connect(&tray, &QSystemTrayIcon::activated, &tray, &QSystemTrayWindow::trayActivated);
    menu.menu.addAction(menu.open);
    menu.menu.addAction(menu.close);
    tray.setContextMenu(&menu.menu);
    tray.show();
    return true;
}

void setUpProgramTray(QQuickWindow* window) {
    if (!setUpTray(*QSystemTrayWindow::instance(), TrayMenu::shared(), window)) {
        QMoravelSettings::instance()->setUseSystemTray(false);
    }
}
