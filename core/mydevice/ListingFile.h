// Folder listings exchanged between the user's devices: a JSON object whose
// "file" array holds one entry per folder entry ("path" from the shared
// folder on, "time", "size" for files, "type" "d" or "f"), written on one
// line, under the name ".tv_list_<device id>_<folder>" (both escaped).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Moravel {

std::wstring listingFileName(const std::string& deviceId, const std::wstring& folder);

// This process's private folder for received listings (made once, readable by
// this user only, removed at exit); "" when it cannot be made.
std::wstring receivedListingFolder();

// A fresh private folder (0700) for the listings one request writes; "" on failure.
std::wstring makePrivateFolder();

// Writes the listings of `folder` (components below `shared`) and, ahead of it,
// of its first sub-folders while `budget` lasts, `depth` levels down. Appends
// the files written to `written`. Nothing is written for a missing folder.
void writeListings(const std::wstring& shared, const std::wstring& requestedFolder,
                   const std::vector<std::wstring>& components, int depth, int& budget,
                   const std::wstring& outputFolder, const std::string& deviceId,
                   std::vector<std::wstring>& written);

} // namespace Moravel
