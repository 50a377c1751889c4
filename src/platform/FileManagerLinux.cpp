/*
 * Asks the desktop's file manager over the session bus to show a folder or select a file in it.
 * Without a bus connection the folder is opened by its URL at once. If the call fails or times
 * out, the same happens later, from the event loop.
 */
#include "platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace trivane::platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");
constexpr int answerTimeoutMs = 10000;

// Opens the folder with the desktop's default handler.
void openFolder(const QUrl& folder) {
    QDesktopServices::openUrl(folder);
}

} // namespace

void showInFileManager(const QString& folder, const QString& fileName) {
    // Cleaning drops a trailing slash, so "/home/a/" with "b.txt" gives "/home/a/b.txt".
    const QString folderPath = QDir::cleanPath(folder);
    const QUrl folderUrl = QUrl::fromLocalFile(folderPath);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folderUrl);
        return;
    }
    const bool select = !fileName.isEmpty();
    const QUrl target = select ? QUrl::fromLocalFile(folderPath + QLatin1Char('/') + fileName) : folderUrl;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, objectPath, service, select ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
    call << QStringList{target.toString(QUrl::FullyEncoded)} << QString();
    // Asked without waiting; when no file manager answers, the folder opens the plain way.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerTimeoutMs));
    // The lambda keeps its own copy of the URL because this function has returned by then. The
    // watcher has no parent, so it deletes itself after either outcome.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, folderUrl] {
        if (watcher->isError())
            openFolder(folderUrl);
        watcher->deleteLater();
    });
}

} // namespace trivane::platform
