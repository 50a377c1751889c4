#include "shell/StartupWiring.h"

#include "platform/Updater.h"
#include "platform/WindowMessage.h"
#include "shell/Analytics.h"
#include "shell/InterfaceObjects.h"
#include "shell/MessageFilter.h"
#include "shell/Tray.h"

#include <QCoreApplication>
#include <QQuickWindow>

StartupWiring::StartupWiring() : receiver_(std::make_unique<trivane::platform::WindowMessageReceiver>()) {}

StartupWiring::~StartupWiring() = default;

void StartupWiring::startVersionCheck() {
    InterfaceObjects::startVersionCheck();
}

void StartupWiring::registerInterfaceObjects() {
    InterfaceObjects::registerSingletons();
}

void StartupWiring::connectAnalytics(QQuickWindow* window) {
    installAnalyticsBridge(window);
}

void StartupWiring::createTrayMenu() {
    TrayMenu::shared();
}

void StartupWiring::setUpTray(QQuickWindow* window) {
    setUpProgramTray(window);
}

void StartupWiring::installMessageFilter(QQuickWindow*) {
    filter_ = new ShellEventFilter();
    InterfaceObjects::ensureSendBridge();
    QCoreApplication::instance()->installNativeEventFilter(filter_);
}

void StartupWiring::sendCommandLineFiles(const QStringList& positionalArguments) {
    InterfaceObjects::sendCommandLineFiles(positionalArguments);
}

void StartupWiring::startUpdater() {
    trivane::platform::startUpdater();
}
