/*
 * Turns native window messages into actions on the tray's window, the upload object and the
 * application. Both event types end in handleMessage(), whose result tells Qt whether the message
 * is used up: true for handed-over files, false otherwise, so that normal handling goes on.
 */
#include "MessageFilter.h"

#include "Tray.h"
#include "platform/WindowMessage.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QVariant>

#if __has_include("QUploadTask.h")
#include "QUploadTask.h"
// Without the upload header, a hand-over still shows the window and selects the tab.
#define TRIVANE_HAS_SEND_BRIDGE 1
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Message = trivane::platform::Message;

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
        tray->showWindow();
#ifdef TRIVANE_HAS_SEND_BRIDGE
        QUploadTask::instance()->sendFilesFromShell();
#endif
        if (tray->window) {
            // Functions written in QML take QVariant arguments, so a plain QString would not
            // match.
            QMetaObject::invokeMethod(tray->window, "selectTab", Q_ARG(QVariant, QStringLiteral("sendrecv")));
        }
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
