/*
 * Joins paths into one text, splits such a text again and moves it through the shared block as
 * UTF-16.
 */
#include "shell/HandOff.h"

#include "platform/SharedBlock.h"

#include <QDir>

namespace trivane::HandOff {

QString joinPaths(const QStringList& paths) {
    return paths.join(QLatin1Char(';'));
}

// For example, "/a/x;y.txt;/b" gives three pieces, but "y.txt" is not absolute and rejoins "/a/x",
// so the result is "/a/x;y.txt" and "/b". Empty text gives an empty list.
QStringList splitPaths(const QString& text) {
    QStringList paths;
    for (const QString& piece : text.split(QLatin1Char(';'))) {
        if (QDir::isAbsolutePath(piece))
            paths << piece;
        else if (!paths.isEmpty())
            paths.last() += QLatin1Char(';') + piece;
    }
    return paths;
}

// Counts UTF-16 units, as writeBlock stores them, not characters.
bool fitsBlock(const QString& text) {
    return static_cast<std::size_t>(text.size()) <= platform::SharedBlock::longestText;
}

bool writeBlock(const QString& text, QString* error) {
    std::string reason;
    const bool written = platform::SharedBlock::write(text.toStdU16String(), &reason);
    if (!written && error) {
        *error = QString::fromStdString(reason);
    }
    return written;
}

std::optional<QString> readBlock() {
    if (auto text = platform::SharedBlock::read()) {
        return QString::fromStdU16String(*text);
    }
    return std::nullopt;
}

} // namespace trivane::HandOff
