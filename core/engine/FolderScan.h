// Walks chosen files and folders into (name, path) pairs: a file keeps its
// bare name; a file inside a chosen folder is named from that folder on
// ("holiday/day1/img.png"). Linked folders are not entered, so a link that
// points back up the tree cannot make the walk endless; unreadable folders
// are skipped.
#pragma once

#include <string>
#include <vector>

namespace Moravel {

struct ScannedFile {
    std::wstring name;
    std::wstring path; // "/" separated
};

std::vector<ScannedFile> scanPaths(const std::vector<std::wstring>& paths);

} // namespace Moravel
