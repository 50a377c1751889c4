// Shared by the fuzz targets that turn outside input into local paths: whether
// a path, as the file system will see its bytes, lies strictly beneath a folder.
#pragma once

#include <string>
#include <string_view>

namespace fuzzcheck {

// True when `path` is `folder` + "/" followed by one or more components, none
// of them empty, "." or "..", with no NUL byte anywhere.
inline bool beneath(std::string_view folder, std::string_view path) {
    if (path.size() <= folder.size() + 1 || path.substr(0, folder.size()) != folder ||
        path[folder.size()] != '/' || path.find('\0') != std::string_view::npos)
        return false;
    std::string_view rest = path.substr(folder.size() + 1);
    for (;;) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        rest.remove_prefix(slash + 1);
    }
}

} // namespace fuzzcheck
