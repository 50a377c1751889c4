/*
 * Serves a request from another device: prepareRequest fetches the wanted paths by key, checks
 * each against the shared folder and fills the list of paths to send. Listing requests are
 * answered with files written to a temporary folder, which go into the same list. request() then
 * runs the transfer and removes the temporary files, so they must exist until the transfer has
 * returned.
 */
#include "mydevice/UploadResTask.h"

#include "engine/LocalPath.h"
#include "engine/SafeFile.h"
#include "mydevice/ListingFile.h"
#include "mydevice/SharedFolder.h"
#include "nearby/DeviceRecords.h"
#include "net/Json.h"
#include "task/Hooks.h"
#include "task/TaskReport.h"

#include <filesystem>

namespace Moravel {

namespace {
constexpr wchar_t listPrefix[] = L"list://";
// Length of listPrefix without its terminating null; both the comparison and the cut in
// prepareRequest depend on it.
constexpr size_t listPrefixLength = 7;
} // namespace

UploadResTask::UploadResTask(std::wstring requestKey)
    : UploadTask({}, {}, std::move(requestKey), false, false) {
    sendLinks = false;
}

UploadResTask::~UploadResTask() {
    // Covers the ways out of request() that do not reach its own cleanup, such as an exception
    // during the transfer.
    removeTempFiles();
}

boost::any UploadResTask::getResult(int resultKey) {
    if (resultKey == ResultRequester)
        return requester;
    if (resultKey == ResultIsListRequest)
        return isListRequest;
    if (resultKey == ResultRefusedPaths)
        return refusedPaths;
    return UploadTask::getResult(resultKey);
}

void UploadResTask::describeReport(TaskReport& report, const void* data) {
    UploadTask::describeReport(report, data);
    // Reports that do not pass this test keep the three fields below as the base class left them.
    if (!reportedOnWorker(report.kind, report.code))
        return;
    report.requester = requester;
    report.isListRequest = isListRequest;
    report.refusedPaths = refusedPaths;
}

// The pointers lead to the task's own members, so they are valid only while the task lives;
// getResult hands out copies instead.
const void* UploadResTask::getResultPtr(int resultKey) {
    if (resultKey == ResultRequester)
        return &requester;
    if (resultKey == ResultIsListRequest)
        return &isListRequest;
    if (resultKey == ResultRefusedPaths)
        return &refusedPaths;
    return UploadTask::getResultPtr(resultKey);
}

int UploadResTask::request() {
    const int status = prepareRequest();
    if (status != 200)
        return status;
    const int result = TransferTask::request();
    removeTempFiles();
    return result;
}

void UploadResTask::removeTempFiles() {
    std::error_code error;
    for (const std::wstring& file : tempFiles)
        std::filesystem::remove(toPath(file), error);
    tempFiles.clear();
    if (!listingFolder_.empty())
        std::filesystem::remove_all(toPath(listingFolder_), error);
    // With the name emptied, a second call removes nothing, and the next listing request makes a
    // new folder.
    listingFolder_.clear();
}

int UploadResTask::prepareRequest() {
    Json::Value reply;
    const int status =
        post(makeUrl("mydevice/download/info", urlEscape(key)), Json::Value(Json::objectValue), reply);
    if (status != 200)
        return status;
    if (!files.empty()) // a second entry after a renewed token sends what was prepared
        return 200;
    removeTempFiles();
    paths.clear();
    refusedPaths.clear();
    const std::wstring shared = options()->myDirectoryPath();
    const Json::Value& requested = reply["file"];
    for (Json::ArrayIndex i = 0; requested.isArray() && i < requested.size(); ++i) {
        const std::wstring path = getWString(requested[i], "path", L"");
        const bool listing = path.compare(0, listPrefixLength, listPrefix) == 0;
        const std::wstring relative = listing ? path.substr(listPrefixLength) : path;
        const auto components = sharedPathComponents(relative);
        // A link inside the shared folder may lead anywhere: no request passes one.
        if (!components || shared.empty() || !linkFreeBeneath(shared, *components, true)) {
            logMessageW((L"not served (outside the shared folder): " + path + L"\n").c_str());
            refusedPaths.push_back(path);
            continue;
        }
        if (!listing) {
            paths.push_back(joinShared(shared, *components));
            continue;
        }
        isListRequest = true;
        if (listingFolder_.empty())
            listingFolder_ = makePrivateFolder();
        if (listingFolder_.empty())
            continue;
        // Each requested listing starts with a budget of its own, and the depth of 1 limits it to
        // the folder and its direct sub-folders.
        int budget = 5;
        std::vector<std::wstring> written;
        writeListings(shared, relative, *components, 1, budget, listingFolder_, authToken()->deviceId.get(),
                      written);
        // The listing files go into both lists: paths to be sent, tempFiles to be deleted
        // afterwards.
        tempFiles.insert(tempFiles.end(), written.begin(), written.end());
        paths.insert(paths.end(), written.begin(), written.end());
    }
    if (reply.isMember("req_device"))
        readDeviceRecord(reply["req_device"], requester);
    return 200;
}

} // namespace Moravel
