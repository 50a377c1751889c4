#include "engine/FolderScan.h"

#include "engine/LocalPath.h"

#include <filesystem>

namespace Moravel {

namespace {

void scanFolder(const std::filesystem::path& folder, size_t prefixLength, std::vector<ScannedFile>& out) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        std::error_code statusError;
        // A link to a folder is neither entered nor sent.
        if (entry.is_directory(statusError) || statusError)
            continue;
        const std::wstring full = withSlashes(fromPath(entry.path()));
        if (full.size() <= prefixLength)
            continue;
        out.push_back({full.substr(prefixLength), full});
    }
}

} // namespace

std::vector<ScannedFile> scanPaths(const std::vector<std::wstring>& paths) {
    namespace fs = std::filesystem;
    std::vector<ScannedFile> out;
    for (const std::wstring& chosen : paths) {
        const std::wstring trimmed = withoutTrailingSlashes(chosen);
        const fs::path path = toPath(trimmed);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            const std::wstring parent = withSlashes(fromPath(path.parent_path()));
            // The name starts after "parent/"; a folder at the root has the parent "/".
            const size_t prefixLength = parent.empty() ? 0 : parent.size() + (parent.back() == L'/' ? 0 : 1);
            scanFolder(path, prefixLength, out);
        } else {
            out.push_back({fromPath(path.filename()), chosen});
        }
    }
    return out;
}

} // namespace Moravel
