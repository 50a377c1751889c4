/*
 * Reads and writes whole files in binary mode, so bytes pass unchanged, and makes repeatable
 * content for them. A file that can't be opened reads as empty.
 */
#include "support/channel_files.h"

#include <fstream>
#include <sstream>

namespace channel_testing {

std::wstring TempDir::widePath(const std::string& name) const {
    const std::string narrow = path(name);
    return std::wstring(narrow.begin(), narrow.end());
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat soon: the lowest byte
        // has a period of 256 at most.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

} // namespace channel_testing
