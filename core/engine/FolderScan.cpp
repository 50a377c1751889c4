#include "engine/FolderScan.h"

#include "engine/LocalPath.h"
#include "task/Hooks.h"

#include <filesystem>

namespace Moravel {

namespace {

namespace fs = std::filesystem;

class FolderWalk {
public:
    FolderWalk(std::vector<ScannedFile>& out, std::vector<std::wstring>* unreadable, bool fileLinks)
        : out_(out), unreadable_(unreadable), fileLinks_(fileLinks) {}

    // A folder's entries are read whole before any is looked at, so the walk
    // holds one open folder at a time however deep it goes; entries are still
    // taken depth first in the order the file system lists them. An entry that
    // fails is left out and named; the walk goes on with the next one.
    void scan(const fs::path& folder, size_t prefixLength) {
        std::vector<fs::directory_entry> entries;
        {
            std::error_code error;
            fs::directory_iterator listing(folder, error);
            for (; !error && listing != fs::directory_iterator(); listing.increment(error))
                entries.push_back(*listing);
            if (error)
                leftOut(folder, error); // the folder, or the rest of its listing
        }
        for (const fs::directory_entry& entry : entries) {
            std::error_code statusError;
            if (!fileLinks_ && entry.is_symlink(statusError)) {
                logMessageW((L"not sent, a link: " + withSlashes(fromPath(entry.path())) + L"\n").c_str());
                continue;
            }
            const bool isFolder = entry.is_directory(statusError);
            if (statusError) {
                leftOut(entry.path(), statusError); // a dangling link, a file gone meanwhile, ...
                continue;
            }
            if (isFolder) {
                // A link to a folder is neither entered nor sent.
                if (!entry.is_symlink(statusError) && !statusError)
                    scan(entry.path(), prefixLength);
                continue;
            }
            // A pipe, socket or device would block or never end when read: only
            // regular files (or links to them) are sent.
            if (!entry.is_regular_file(statusError) || statusError) {
                leftOut(entry.path(),
                        statusError ? statusError : std::make_error_code(std::errc::invalid_argument),
                        "not a regular file");
                continue;
            }
            const std::wstring full = withSlashes(fromPath(entry.path()));
            if (full.size() > prefixLength)
                out_.push_back({full.substr(prefixLength), full});
        }
    }

private:
    void leftOut(const fs::path& path, const std::error_code& error, const char* reason = nullptr) {
        const std::wstring text = withSlashes(fromPath(path));
        const std::string why = reason ? reason : error.message();
        logMessageW((L"not sent, cannot read: " + text + L" (" + fromUtf8(why) + L")\n").c_str());
        if (unreadable_)
            unreadable_->push_back(text);
    }

    std::vector<ScannedFile>& out_;
    std::vector<std::wstring>* unreadable_;
    bool fileLinks_;
};

} // namespace

std::vector<ScannedFile> scanPaths(const std::vector<std::wstring>& paths,
                                   std::vector<std::wstring>* unreadable, bool fileLinks) {
    std::vector<ScannedFile> out;
    FolderWalk walk(out, unreadable, fileLinks);
    for (const std::wstring& chosen : paths) {
        const std::wstring trimmed = withoutTrailingSlashes(chosen);
        const fs::path path = toPath(trimmed);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            const std::wstring parent = withSlashes(fromPath(path.parent_path()));
            // The name starts after "parent/"; a folder at the root has the parent "/".
            const size_t prefixLength = parent.empty() ? 0 : parent.size() + (parent.back() == L'/' ? 0 : 1);
            walk.scan(path, prefixLength);
        } else {
            out.push_back({fromPath(path.filename()), chosen});
        }
    }
    return out;
}

} // namespace Moravel
