// Local paths are UTF-16/32 text inside the core; the file system takes them
// as UTF-8 bytes whatever the process locale is.
#pragma once

#include "net/Json.h"

#include <filesystem>
#include <string>

namespace Moravel {

inline std::filesystem::path toPath(const std::wstring& path) {
#ifdef _WIN32
    return std::filesystem::path(path);
#else
    return std::filesystem::path(toUtf8(path));
#endif
}

inline std::wstring fromPath(const std::filesystem::path& path) {
#ifdef _WIN32
    return path.wstring();
#else
    return fromUtf8(path.string());
#endif
}

// Separators as '/' whichever the platform wrote.
inline std::wstring withSlashes(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
    return path;
}

// Without trailing separators, but a lone root separator stays.
inline std::wstring withoutTrailingSlashes(std::wstring path) {
    while (path.size() > 1 && (path.back() == L'/' || path.back() == L'\\'))
        path.pop_back();
    return path;
}

} // namespace Moravel
