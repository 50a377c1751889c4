/*
 * Takes the system's display name from the first PRETTY_NAME line of an os-release file, with its
 * quotes and escapes removed.
 */
#include "platform/OsName.h"

#include <QFile>

namespace trivane::platform {

QString prettyNameOf(const QByteArray& osRelease) {
    for (QByteArray line : osRelease.split('\n')) {
        line = line.trimmed();
        if (!line.startsWith("PRETTY_NAME="))
            continue;
        QByteArray value = line.mid(12);
        // Shell-style quoting: "..." or '...', with \" and \\ inside double quotes.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            const char quote = value.front();
            value = value.mid(1, value.size() - 2);
            if (quote == '"') {
                QByteArray unescaped;
                for (int i = 0; i < value.size(); ++i) {
                    // Skips the backslash and keeps what follows, so \" gives ". A backslash at
                    // the very end has nothing to escape and stays.
                    if (value[i] == '\\' && i + 1 < value.size())
                        ++i;
                    unescaped += value[i];
                }
                value = unescaped;
            }
        }
        return QString::fromUtf8(value);
    }
    return {};
}

QString getOSName() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        // The first file that opens decides: when it has no PRETTY_NAME the result is empty and
        // the second path is not tried.
        if (file.open(QIODevice::ReadOnly))
            return prettyNameOf(file.readAll());
    }
    return {};
}

} // namespace trivane::platform
