#include "shell/QLauncher.h"

#include "platform/FileManager.h"

#include <QDesktopServices>
#include <QUrl>

void QLauncher::openFolder(const QString& path, const QString& filename) {
    trivane::platform::showInFileManager(path, filename);
}

void QLauncher::openFile(const QString& path) {
    // From a local path, so that "#", "%" and "?" in a name stay part of it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
