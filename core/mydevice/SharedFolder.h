// Paths that another device asks for are outside input: they are taken apart
// into plain components and refused when any could lead outside the shared
// folder (the same rules as received names; a leading "/" is a separator).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Moravel {

// The components of a requested path relative to the shared folder; an empty
// list for the shared folder itself ("/", ""). nullopt when refused.
std::optional<std::vector<std::wstring>> sharedPathComponents(const std::wstring& requested);

// `shared` (without trailing separators) followed by "/" and each component.
std::wstring joinShared(const std::wstring& shared, const std::vector<std::wstring>& components);

} // namespace Moravel
