/*
 * Keeps the log-on entry as a desktop file in the user's autostart folder. The file itself is the
 * only state: enabling writes it whole, disabling deletes it, and the query parses it again on
 * each call. All of them take the path from startAtLogOnLocation, so they agree on the file.
 */
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace trivane::platform {

namespace {

// One argument of an Exec line: quoted, with the characters desktop entries
// reserve inside quotes escaped, then escaped again as a string value.
QString execArgument(const QString& argument) {
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // This pass must follow the quoting, since it doubles the backslashes added there: a $ becomes
    // \$ and then \\$ in the file. Percent signs are doubled because Exec lines use them for field
    // codes.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

} // namespace

QString startAtLogOnLocation() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/Trivane.desktop");
}

bool isStartAtLogOnEnabled() {
    QFile file(startAtLogOnLocation());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool hasCommand = false;
    bool hidden = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Five is the length of "Exec=", so an empty command does not count. Hidden=true turns an
        // entry off while its file stays.
        if (line.startsWith(QLatin1String("Exec=")))
            hasCommand = line.size() > 5;
        else if (line == QLatin1String("Hidden=true"))
            hidden = true;
    }
    return hasCommand && !hidden;
}

void setStartAtLogOn(bool enabled, const QString& program) {
    const QString path = startAtLogOnLocation();
    if (!enabled) {
        QFile::remove(path);
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file that commit() puts in place, so a failed write leaves
    // the earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Trivane\n"
                                         "Comment=Start Trivane in the system tray\n"
                                         "Exec=%1 --tray\n"
                                         "Icon=trivane\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execArgument(program));
    file.write(entry.toUtf8());
    file.commit();
}

} // namespace trivane::platform
