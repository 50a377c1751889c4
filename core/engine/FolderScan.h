// Walks chosen files and folders into (name, path) pairs: a file keeps its
// bare name; a file inside a chosen folder is named from that folder on
// ("holiday/day1/img.png"). Linked folders are not entered, so a link that
// points back up the tree cannot make the walk endless. What cannot be read
// (a folder, the rest of a folder's listing, an entry whose type cannot be
// told) is left out, logged and named; the rest of the walk goes on.
#pragma once

#include <string>
#include <vector>

namespace Moravel {

struct ScannedFile {
    std::wstring name;
    std::wstring path; // "/" separated
};

// `unreadable`, when given, receives the "/" separated paths left out. Without
// `fileLinks`, links to files inside chosen folders are skipped too (not named).
std::vector<ScannedFile> scanPaths(const std::vector<std::wstring>& paths,
                                   std::vector<std::wstring>* unreadable = nullptr, bool fileLinks = true);

} // namespace Moravel
