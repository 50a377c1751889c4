#include "MessageFilter.h"

#include "QUploadTask.h"
#include "Tray.h"
#include "platform/WindowMessage.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QVariant>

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
        QUploadTask::instance()->sendFilesFromShell();
        if (tray->window) {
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
