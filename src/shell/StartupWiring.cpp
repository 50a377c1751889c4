/*
 * Forwards start-up steps to the interface objects, the tray and the updater, and itself runs the
 * keyring question and installs the native event filter. A settings signal raises the question
 * through the event loop. On Retry the secret store is tried again before the device update task
 * starts; another answer just closes the question.
 */
#include "shell/StartupWiring.h"

#include "bridge/QUpdateDeviceTask.h"
#include "platform/Updater.h"
#include "settings/QMoravelSettings.h"
#include "shell/Analytics.h"
#include "shell/InterfaceObjects.h"
#include "shell/MessageFilter.h"
#include "shell/Tray.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QQuickWindow>

StartupWiring::StartupWiring() {
    // Queued: the question waits for the event loop, and a read never waits for the answer.
    QObject::connect(
        QMoravelSettings::instance(), &QMoravelSettings::secretsUnreadable, QCoreApplication::instance(),
        [this] { askToUnlockKeyring(); }, Qt::QueuedConnection);
}

void StartupWiring::askToUnlockKeyring() {
    // A signal that arrives while the question is still open adds no second box.
    if (unlockQuestion_)
        return;
    auto* box = new QMessageBox(
        QMessageBox::Warning, QCoreApplication::translate("StartupWiring", "Keyring locked"),
        QCoreApplication::translate("StartupWiring",
                                    "Trivane keeps this device's password in your keyring, which is locked "
                                    "or does not answer. Unlock the keyring, then press Retry.\n\n"
                                    "Until then Trivane cannot reach the service; this device keeps its "
                                    "place in your account."),
        QMessageBox::Retry | QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    unlockQuestion_ = box;
    QObject::connect(box, &QMessageBox::finished, box, [this](int button) {
        // Cleared before the retry: if that reports unreadable secrets again, the queued call must
        // find no open question, even though the old box may not be deleted yet.
        unlockQuestion_.clear();
        if (button != QMessageBox::Retry)
            return;
        QMoravelSettings::instance()->retrySecretStore();
        QUpdateDeviceTask::instance()->start(true);
    });
    // open() returns at once, so the answer arrives through finished.
    box->open();
}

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
    // The send bridge is ensured before the filter is installed, so that step is done before a
    // native message can reach the filter.
    filter_ = new ShellEventFilter();
    InterfaceObjects::ensureSendBridge();
    QCoreApplication::instance()->installNativeEventFilter(filter_);
}

void StartupWiring::sendCommandLineFiles(const QStringList& positionalArguments) {
    InterfaceObjects::sendCommandLineFiles(positionalArguments);
}

void StartupWiring::stopTasks() {
    InterfaceObjects::stopSharedTasks();
}

void StartupWiring::startUpdater() {
    trivane::platform::startUpdater();
}
