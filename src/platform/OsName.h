// The operating system's name as the core describes the device with it.
#pragma once

#include <QString>

namespace trivane::platform {

// "Debian GNU/Linux 12 (bookworm)", "Windows 7", ...; empty when unknown.
QString getOSName();

// PRETTY_NAME of an os-release file's text; empty when it has none.
QString prettyNameOf(const QByteArray& osRelease);

} // namespace trivane::platform
