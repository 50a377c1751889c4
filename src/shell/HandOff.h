// The hand-off of chosen files from the file manager to the running program: the ";"-joined
// path list carried by the shared block or by the program's first command-line argument, and
// the window messages that go with it.
#pragma once

#include "platform/SharedBlock.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace trivane::HandOff {

// The title by which the program's main window is found.
inline constexpr char windowTitle[] = "Trivane Desktop";

// The program's answer to the files-handed-over message: whether it took the block's paths.
// A window that does not know the message answers 0.
enum Answer : qint64 {
    Accepted = 1,      // a send of the paths starts
    Busy = 2,          // a send runs already; the paths were not taken
    NothingToSend = 3, // no block, or no path in it
};

// Paths joined with ";" between them; the format has no escape for a ";" inside a path.
QString joinPaths(const QStringList& paths);
// The paths of a joined text. Every path handed over is absolute, so a piece that is not
// continues the one before it (a name holding ";"), and one with nothing before it is dropped:
// no piece is ever taken relative to the program's working folder.
QStringList splitPaths(const QString& text);

// Whether `text` fits the shared block together with its terminator.
bool fitsBlock(const QString& text);
bool writeBlock(const QString& text, QString* error = nullptr);
// The block's text; nothing when no block exists.
std::optional<QString> readBlock();

} // namespace trivane::HandOff
