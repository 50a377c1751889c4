// Small file helpers for the channel tests: a private temporary folder and
// whole-file reads and writes.
#pragma once

#include "support/temp_folder.h"

#include <string>

namespace channel_testing {

class TempDir {
public:
    TempDir() : folder_("channel"), root(folder_.path.string()) {}
    std::string path(const std::string& name) const { return root + "/" + name; }
    std::wstring widePath(const std::string& name) const;

private:
    test_support::TempFolder folder_;
    std::string root;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
// Deterministic bytes that differ at every position of a long run.
std::string pattern(size_t size, unsigned seed = 1);

} // namespace channel_testing
