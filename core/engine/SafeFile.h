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

// Whether `components` below `folder` name a path that passes no symbolic link:
// every component before the last is a folder, and none is a link. The path must
// exist unless `mayBeMissing`, which accepts a tail of components not made yet.
// `folder` itself may be reached through links; it is the owner's choice.
bool linkFreeBeneath(const std::wstring& folder, const std::vector<std::wstring>& components,
                     bool mayBeMissing);

} // namespace Moravel
