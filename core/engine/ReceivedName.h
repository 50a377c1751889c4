// Received names come from the other device and are outside input: they are
// split into plain components and refused when any could lead outside the
// destination folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Moravel {

// The components of a received name ("/" and "\" both separate; empty and "."
// components are dropped). nullopt when the name is refused: a ".." component,
// a drive or device prefix (any ":"), NUL or another control character, or
// nothing left at all.
std::optional<std::vector<std::wstring>> splitReceivedName(const std::wstring& name);

} // namespace Moravel
