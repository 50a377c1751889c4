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

// Set from the hand-off's answer until its send is started, so that a second hand-off in between
// is answered "busy" as it would be a moment later.
bool handOffWaiting = false;

} // namespace

bool ShellEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long* result) {
    if (eventType == trivane::platform::nativeEventType) {
        return handleMessage(static_cast<const trivane::platform::WindowMessage*>(message)->message, result);
    }
#ifdef Q_OS_WIN
    if (eventType == "windows_generic_MSG") {
        return handleMessage(static_cast<const MSG*>(message)->message, result);
    }
#endif
    return false;
}

bool ShellEventFilter::handleMessage(quint32 message, long* result) {
    QSystemTrayWindow* tray = QSystemTrayWindow::instance();
    switch (message) {
    case Message::FilesHandedOver: {
        // The block is the file manager's; it is read now, never changed, and the answer says
        // at once whether its paths are taken. A send already under way keeps them out.
        QStringList paths;
        if (const std::optional<QString> text = trivane::HandOff::readBlock())
            paths = trivane::HandOff::splitPaths(*text);
        trivane::HandOff::Answer answer = trivane::HandOff::Accepted;
        if (paths.isEmpty())
            answer = trivane::HandOff::NothingToSend;
        else if (handOffWaiting || QUploadTask::instance()->isSending())
            answer = trivane::HandOff::Busy;
        if (answer == trivane::HandOff::Accepted)
            handOffWaiting = true;
        if (result)
            *result = long(answer);
        // Acted on from the event loop, not inside the delivery: starting a send may wait in a
        // local event loop (the secret store), and the channel must not be re-entered meanwhile.
        QMetaObject::invokeMethod(
            qApp,
            [tray, answer, paths] {
                tray->showWindow();
                if (answer == trivane::HandOff::Accepted) {
                    handOffWaiting = false;
                    std::vector<std::wstring> files;
                    for (const QString& path : paths)
                        files.push_back(path.toStdWString());
                    QUploadTask::instance()->sendFileList(files, false);
                }
                if (tray->window) {
                    QMetaObject::invokeMethod(tray->window, "selectTab",
                                              Q_ARG(QVariant, QStringLiteral("sendrecv")));
                }
            },
            Qt::QueuedConnection);
        return true;
    }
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
