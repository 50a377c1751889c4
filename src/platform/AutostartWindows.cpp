/*
 * Stores the log-on entry as one string value under the current user's Run key; the query counts
 * it as enabled when that string is not empty.
 */
#include "platform/Autostart.h"

#include <QSettings>

namespace trivane::platform {

namespace {
const QString runKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString valueName = QStringLiteral("Trivane");
} // namespace

QString startAtLogOnLocation() {
    return runKey + QLatin1Char('\\') + valueName;
}

bool isStartAtLogOnEnabled() {
    QSettings run(runKey, QSettings::NativeFormat);
    return !run.value(valueName).toString().isEmpty();
}

void setStartAtLogOn(bool enabled, const QString& program) {
    QSettings run(runKey, QSettings::NativeFormat);
    // The quotes keep a program path with spaces together as one argument, apart from --tray.
    if (enabled)
        run.setValue(valueName, QLatin1Char('"') + program + QStringLiteral("\" --tray"));
    else
        run.remove(valueName);
    run.sync();
}

} // namespace trivane::platform
