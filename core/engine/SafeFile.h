// Opens a file for writing below a folder without ever following a symbolic
// link, so a link planted inside the destination cannot redirect a write
// outside it. Missing sub-folders are created on the way.
#pragma once

#include <string>
#include <vector>

namespace Moravel {

// A descriptor open for writing (created with mode 0666 less the umask; truncated
// when `truncate`), or -1 when a component is a link, is not a folder, or the
// file cannot be opened.
int openBeneath(const std::wstring& folder, const std::vector<std::wstring>& components, bool truncate);

} // namespace Moravel
