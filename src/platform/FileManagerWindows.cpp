/*
 * Starts Explorer detached, with the folder's slashes turned into backslashes: /select, highlights
 * the file when a name is given, and /e, opens just the folder.
 */
#include "platform/FileManager.h"

#include <QProcess>

namespace trivane::platform {

void showInFileManager(const QString& folder, const QString& fileName) {
    QString path = folder;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!fileName.isEmpty())
        QProcess::startDetached(QStringLiteral("explorer.exe"),
                                {QStringLiteral("/select,"), path + QLatin1Char('\\') + fileName});
    else
        QProcess::startDetached(QStringLiteral("explorer.exe"), {QStringLiteral("/e,"), path});
}

} // namespace trivane::platform
