#include "shell/MessageFilter.h"

#include "bridge/QUploadTask.h"
#include "platform/WindowMessage.h"
#include "shell/HandOff.h"
#include "shell/Tray.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QVariant>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Message = trivane::platform::Message;

namespace {

// The block is the file manager's; it is read, never changed. No block, nothing to send.
void sendHandedOverFiles() {
    if (const std::optional<QString> text = trivane::HandOff::readBlock()) {
        QUploadTask::instance()->sendFilesFromShell(text->toStdWString());
    }
}

} // namespace

bool ShellEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long* /*result*/) {
    if (eventType == trivane::platform::nativeEventType) {
        return handleMessage(static_cast<const trivane::platform::WindowMessage*>(message)->message);
    }
#ifdef Q_OS_WIN
    if (eventType == "windows_generic_MSG") {
        return handleMessage(static_cast<const MSG*>(message)->message);
    }
#endif
    return false;
}

bool ShellEventFilter::handleMessage(quint32 message) {
    QSystemTrayWindow* tray = QSystemTrayWindow::instance();
    switch (message) {
    case Message::FilesHandedOver:
        // Run from the event loop, not inside the delivery: starting a send may wait in a local
        // event loop (the secret store), and the channel must not be re-entered meanwhile.
        QMetaObject::invokeMethod(
            qApp,
            [tray] {
                tray->showWindow();
                sendHandedOverFiles();
                if (tray->window) {
                    QMetaObject::invokeMethod(tray->window, "selectTab",
                                              Q_ARG(QVariant, QStringLiteral("sendrecv")));
                }
            },
            Qt::QueuedConnection);
        return true;
    case Message::Quit:
        QCoreApplication::quit();
        return false;
    case Message::ShowWindow:
        tray->showWindow();
        return false;
    default:
        return false;
    }
}
