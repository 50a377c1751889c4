#include "platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace trivane::platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

// Asks the file manager over the session bus; false when none answers there.
bool askFileManager(const QString& method, const QUrl& url) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface* names = bus.interface();
    // A name that is registered or can be started on demand.
    const bool available = names && (names->isServiceRegistered(service).value() ||
                                     names->activatableServiceNames().value().contains(service));
    if (!available)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, service, method);
    call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
    return bus.send(call);
}

} // namespace

void showInFileManager(const QString& folder, const QString& fileName) {
    const QString folderPath = QDir::cleanPath(folder);
    if (!fileName.isEmpty()) {
        const QUrl file = QUrl::fromLocalFile(folderPath + QLatin1Char('/') + fileName);
        if (askFileManager(QStringLiteral("ShowItems"), file))
            return;
    } else if (askFileManager(QStringLiteral("ShowFolders"), QUrl::fromLocalFile(folderPath))) {
        return;
    }
    // No file manager on the bus: open the folder with the desktop's default handler.
    QDesktopServices::openUrl(QUrl::fromLocalFile(folderPath));
}

} // namespace trivane::platform
