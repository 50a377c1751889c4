// Small file helpers for the channel tests: a private temporary folder and
// whole-file reads and writes.
#pragma once

#include <string>

namespace channel_testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return root + "/" + name; }
    std::wstring widePath(const std::string& name) const;

private:
    std::string root;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
// Deterministic bytes that differ at every position of a long run.
std::string pattern(size_t size, unsigned seed = 1);

} // namespace channel_testing
