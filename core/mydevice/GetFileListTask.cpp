#include "mydevice/GetFileListTask.h"

#include "engine/LocalPath.h"
#include "mydevice/ListingFile.h"
#include "net/Json.h"
#include "task/TaskReport.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace Moravel {

namespace {
constexpr StateName stateNames[] = {
    STATE_NAME(GetFileListTask, ERROR_WRONG_FILE_LIST),
};
} // namespace

namespace {

// Paths of the listing files received by any listing task of this process.
struct ListingCache {
    std::mutex mutex;
    std::set<std::wstring> paths;
};

ListingCache& listingCache() {
    static ListingCache cache;
    return cache;
}

bool cached(const std::wstring& path) {
    ListingCache& cache = listingCache();
    std::lock_guard lock(cache.mutex);
    return cache.paths.count(path) != 0;
}

bool existsAsFile(const std::wstring& path) {
    std::error_code error;
    return std::filesystem::exists(toPath(path), error);
}

} // namespace

GetFileListTask::GetFileListTask(std::string targetDeviceId, std::wstring folder, bool refresh)
    : DownloadReqTask(targetDeviceId, {L"list://" + folder}, receivedListingFolder()),
      folderPath(std::move(folder)), refresh(refresh) {
    allowHiddenNames = true; // listing files are named ".tv_list_..." and land in a private folder
}

std::wstring GetFileListTask::listingFilePath(const std::string& deviceId, const std::wstring& folderPath) {
    const std::wstring folder = receivedListingFolder();
    return folder.empty() ? std::wstring() : folder + L"/" + listingFileName(deviceId, folderPath);
}

const char* GetFileListTask::stateName(int code) {
    const char* name = findStateName(stateNames, code);
    return name ? name : DownloadReqTask::stateName(code);
}

void GetFileListTask::setOptions(BaseOptionValue* newOptions) {
    DownloadReqTask::setOptions(newOptions);
    keepExistingFiles = false; // a fresh listing replaces the old one of the same name
    allowHiddenNames = true;
}

boost::any GetFileListTask::getResult(int key) {
    return key == ResultEntries ? boost::any(entries) : DownloadReqTask::getResult(key);
}

void GetFileListTask::describeReport(TaskReport& report, const void* data) {
    DownloadReqTask::describeReport(report, data);
    if (report.kind == Kind::Finished)
        report.entries = entries;
}

const void* GetFileListTask::getResultPtr(int key) {
    return key == ResultEntries ? &entries : DownloadReqTask::getResultPtr(key);
}

void GetFileListTask::process() {
    listFilePath = listingFilePath(targetDeviceId, folderPath);
    // A file this process did not receive (an earlier process's) is not trusted.
    if (!listFilePath.empty() && existsAsFile(listFilePath) && (refresh || !cached(listFilePath))) {
        std::error_code error;
        std::filesystem::remove(toPath(listFilePath), error);
    }
    fromCache_ = !listFilePath.empty() && existsAsFile(listFilePath);
    if (fromCache_)
        BaseTask::process(); // no transfer: no local server
    else
        DownloadReqTask::process();
}

bool GetFileListTask::run() {
    if (listFilePath.empty())
        return false; // no private folder to receive into
    if (fromCache_) {
        if (parseListFile(listFilePath))
            return true;
        report(Kind::Error, ERROR_WRONG_FILE_LIST);
        return false;
    }
    const bool ok = DownloadReqTask::run();
    // Recorded before the finished report, so a listing started from it finds them.
    ListingCache& cache = listingCache();
    std::lock_guard lock(cache.mutex);
    for (const FileState* file : files)
        if (!file->path.empty())
            cache.paths.insert(file->path);
    return ok;
}

int GetFileListTask::request() {
    const int status = DownloadReqTask::request();
    if (status == 200)
        parseListFile(listFilePath); // a listing that can't be read leaves no entries; still a success
    return status;
}

bool GetFileListTask::parseListFile(const std::wstring& path) {
    std::ifstream in(toPath(path));
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    Json::Value root;
    if (!parseJson(text.str(), root))
        return false;
    if (root.isObject() && root.isMember("file")) {
        const Json::Value& list = root["file"];
        const Json::ArrayIndex count = list.isArray() ? list.size() : 0;
        entries.resize(count);
        for (Json::ArrayIndex i = 0; i < count; ++i) {
            const Json::Value& element = list[i];
            entries[i].path = getWString(element, "path", L"");
            entries[i].size = static_cast<uint64_t>(getInt64(element, "size", 0));
            entries[i].time = getInt(element, "time", 0);
            entries[i].isDirectory = getString(element, "type", "") == "d";
        }
    }
    return true;
}

} // namespace Moravel
