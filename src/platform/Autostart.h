// Start at log-on: an entry that runs the program with --tray when the user logs on.
#pragma once

#include <QString>

namespace trivane::platform {

// Reads the entry itself each time, never a cached value.
bool isStartAtLogOnEnabled();
// Adds the entry running `program` with --tray, or removes it.
void setStartAtLogOn(bool enabled, const QString& program);
// Where the entry lives (a file on Linux; the Run value on Windows).
QString startAtLogOnLocation();

} // namespace trivane::platform
