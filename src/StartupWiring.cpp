#include "StartupWiring.h"

#include "QUpdateDeviceTask.h"
#include "QUploadTask.h"
#include "platform/Updater.h"
#include "platform/WindowMessage.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QQuickWindow>

namespace {

// Until the full shell filter is wired: shows the window on 0x502 and quits on WM_QUIT.
class WindowMessageFilter : public QAbstractNativeEventFilter {
public:
    explicit WindowMessageFilter(QQuickWindow* window) : window_(window) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override {
        if (eventType != trivane::platform::nativeEventType)
            return false;
        const auto* received = static_cast<const trivane::platform::WindowMessage*>(message);
        if (received->message == trivane::platform::Message::Quit) {
            QCoreApplication::quit();
        } else if (received->message == trivane::platform::Message::ShowWindow && window_) {
            window_->showNormal();
            window_->raise();
            window_->requestActivate();
        }
        return false;
    }

private:
    QQuickWindow* window_;
};

} // namespace

StartupWiring::StartupWiring() : receiver_(std::make_unique<trivane::platform::WindowMessageReceiver>()) {}

StartupWiring::~StartupWiring() = default;

void StartupWiring::startVersionCheck() {
    QUpdateDeviceTask::instance()->start(false);
}

void StartupWiring::registerInterfaceObjects() {
    // Filled by the interface objects' registration.
}

void StartupWiring::connectAnalytics(QQuickWindow*) {
    // Filled by the analytics bridge.
}

void StartupWiring::createTrayMenu() {
    // Filled by the tray.
}

void StartupWiring::setUpTray(QQuickWindow*) {
    // Filled by the tray.
}

void StartupWiring::installMessageFilter(QQuickWindow* window) {
    filter_ = new WindowMessageFilter(window);
    QCoreApplication::instance()->installNativeEventFilter(filter_);
}

void StartupWiring::sendCommandLineFiles(const QStringList& positionalArguments) {
    // Only the first: one or more paths joined by ";".
    if (!positionalArguments.isEmpty())
        QUploadTask::instance()->sendFilesFromShell(positionalArguments.constFirst().toStdWString());
}

void StartupWiring::startUpdater() {
    trivane::platform::startUpdater();
}
