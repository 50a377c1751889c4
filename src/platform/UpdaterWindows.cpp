#include "platform/Updater.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace trivane::platform {

void startUpdater() {
    // Beside the executable only: a GUP.exe in whatever folder the program was
    // started from could be anyone's program.
    const QString updater = QCoreApplication::applicationDirPath() + QStringLiteral("/GUP.exe");
    if (QFileInfo::exists(updater))
        QProcess::startDetached(updater, {QStringLiteral("-v"), QCoreApplication::applicationVersion()});
}

} // namespace trivane::platform
