/*
 * Builds the JSON listings of shared folders and makes the private temporary folders they pass
 * through. writeListings handles one folder, calls itself for sub-folders with a budget they all
 * draw on, and saves each result under the name that listingFileName gives for the device and
 * folder. Listings received from others share one folder for the life of the process, whereas
 * makePrivateFolder makes a new one on each call and leaves its removal to the caller.
 */
#include "mydevice/ListingFile.h"

#include "engine/LocalPath.h"
#include "mydevice/SharedFolder.h"
#include "net/Json.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

namespace Moravel {

namespace fs = std::filesystem;

namespace {

// Removes the process's listing folder when the process ends.
struct ProcessFolder {
    std::wstring path;
    ~ProcessFolder() {
        if (path.empty())
            return;
        std::error_code error;
        // The stored path is the inner ".trivane" folder, so removing its parent also takes away
        // the folder that mkdtemp made.
        fs::remove_all(toPath(path).parent_path(), error);
    }
};

} // namespace

std::wstring listingFileName(const std::string& deviceId, const std::wstring& folder) {
    return L".tv_list_" + fromUtf8(urlEscape(fromUtf8(deviceId))) + L"_" + fromUtf8(urlEscape(folder));
}

std::wstring makePrivateFolder() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error)
        base = "/tmp";
    // mkdtemp replaces the six X in place, so afterwards this string holds the real path.
    std::string pattern = (base / "trivane-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) // made with mode 0700
        return {};
    return fromPath(fs::path(pattern));
}

std::wstring receivedListingFolder() {
    static ProcessFolder folder;
    static std::once_flag once;
    // Tried once per process: after a failure the path stays empty, and later calls return ""
    // without another attempt.
    std::call_once(once, [] {
        const std::wstring made = makePrivateFolder();
        if (made.empty())
            return;
        const std::wstring inner = made + L"/.trivane";
        if (::mkdir(toPath(inner).c_str(), 0700) == 0)
            folder.path = inner;
    });
    return folder.path;
}

void writeListings(const std::wstring& shared, const std::wstring& requestedFolder,
                   const std::vector<std::wstring>& components, int depth, int& budget,
                   const std::wstring& outputFolder, const std::string& deviceId,
                   std::vector<std::wstring>& written) {
    const std::wstring root = joinShared(shared, {});
    const std::wstring full = joinShared(shared, components);
    std::error_code error;
    if (!fs::is_directory(toPath(full), error))
        return;
    // Counts this folder too: a budget of 5 drops to 4 here, which leaves at most four sub-folders
    // with listings of their own. Further sub-folders still appear as entries.
    --budget;

    Json::Value listing(Json::objectValue);
    Json::Value& entries = listing["file"]; // null for an empty folder
    fs::directory_iterator walk(toPath(full), error);
    for (; !error && walk != fs::directory_iterator(); walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        std::wstring relative = withSlashes(fromPath(entry.path()));
        // With the root "/home/u/Shared", "/home/u/Shared/a" becomes "/a". A root of "/" cuts
        // nothing, because its only character is also the path's leading slash.
        relative = relative.substr(std::min(relative.size(), root.size() == 1 ? size_t(0) : root.size()));
        // Links are left out: what they lead to may lie outside the shared folder.
        struct stat facts;
        if (::lstat(entry.path().c_str(), &facts) != 0 || S_ISLNK(facts.st_mode))
            continue;
        Json::Value item(Json::objectValue);
        item["path"] = toUtf8(relative);
        item["time"] = Json::Int64(facts.st_mtime);
        if (S_ISDIR(facts.st_mode)) {
            item["type"] = "d";
            entries.append(item);
            if (depth > 0 && budget > 0) {
                std::vector<std::wstring> below = components;
                below.push_back(fromPath(entry.path().filename()));
                // The sub-folder's listing is named after the same path that its entry carries, so
                // asking for that path leads to the same file name.
                writeListings(shared, relative, below, depth - 1, budget, outputFolder, deviceId, written);
            }
        } else if (S_ISREG(facts.st_mode)) {
            item["size"] = Json::UInt64(facts.st_size);
            item["type"] = "f";
            entries.append(item);
        }
    }

    const std::wstring file = outputFolder + L"/" + listingFileName(deviceId, requestedFolder);
    std::ofstream out(toPath(file), std::ios::trunc);
    out << writeCompact(listing);
    if (out)
        written.push_back(file);
}

} // namespace Moravel
