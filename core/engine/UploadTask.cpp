/*
 * Turns the chosen paths and the given items into one list of file records, trades that list for a
 * key, and answers the engine's calls to post state and send a file. requestKey() runs scan()
 * while the list is empty, then keeps the key, server and link from the reply. postState() builds
 * its URL from that server, so it depends on a key request that succeeded. Results live in members
 * that getResult(), getResultPtr() and describeReport() read, so they must be set before the
 * report that announces them.
 */
#include "engine/UploadTask.h"

#include "engine/FolderScan.h"
#include "engine/LocalPath.h"
#include "net/Json.h"
#include "task/Hooks.h"

#include <filesystem>

namespace Moravel {

namespace {
constexpr StateName uploadNames[] = {
    STATE_NAME(UploadTask, ERROR_NO_REQUEST),
    STATE_NAME(UploadTask, ERROR_NO_EXIST_FILE),
    STATE_NAME(UploadTask, ERROR_TOO_MANY_FILES),
};
}

UploadTask::UploadTask(std::vector<std::wstring> paths, std::vector<Item> items, std::wstring existingKey,
                       bool async, bool secure)
    : paths(std::move(paths)), items(std::move(items)), async(async), secure(secure) {
    // key is a member of the base class, so it cannot stand in the initializer list.
    key = std::move(existingKey);
}

UploadTask::UploadTask(std::vector<std::wstring> paths, bool async, bool secure)
    : UploadTask(std::move(paths), {}, L"", async, secure) {}

const char* UploadTask::stateName(int code) {
    const char* name = findStateName(uploadNames, code);
    return name ? name : TransferTask::stateName(code);
}

boost::any UploadTask::getResult(int resultKey) {
    if (resultKey == ResultLink)
        return link;
    if (resultKey == ResultExpirationTime)
        return expirationTime;
    if (resultKey == ResultUnreadablePaths)
        return unreadablePaths;
    return TransferTask::getResult(resultKey);
}

void UploadTask::describeReport(TaskReport& report, const void* data) {
    TransferTask::describeReport(report, data);
    // The walk is over before the key is asked for; the finished report repeats it.
    if (report.code == Code::PREPARING_REQUEST_KEY || report.kind == Kind::Finished)
        report.unreadablePaths = unreadablePaths;
    if (report.code == ERROR_TOO_MANY_FILES) {
        report.fileCount = fileCountLimit.files;
        report.maxFiles = fileCountLimit.maxFiles;
    }
    if (report.code == Code::PREPARING_UPDATED_KEY) {
        report.link = link;
        report.expires = expirationTime;
    }
}

// Hands out addresses of members where getResult() hands out copies: the pointers last no longer
// than the task and show later changes.
const void* UploadTask::getResultPtr(int resultKey) {
    if (resultKey == ResultLink)
        return &link;
    if (resultKey == ResultExpirationTime)
        return &expirationTime;
    if (resultKey == ResultUnreadablePaths)
        return &unreadablePaths;
    return TransferTask::getResultPtr(resultKey);
}

// The emptiness test must come first: a cancel before scan() finds no records, and front() may not
// be called on an empty vector.
void UploadTask::onNotify(int kind, int code) {
    // A send cancelled before its first byte moved leaves no statistics.
    if (code == Code::FINISHED_CANCEL && (files.empty() || files.front()->sent == 0))
        return;
    TransferTask::onNotify(kind, code);
}

const char* UploadTask::eventCategory() {
    return async ? "upload" : "send";
}

// The reply goes back to the caller unchanged; "no_request" additionally raises this task's own
// error report.
std::string UploadTask::updateState(const char* state) {
    const std::string reply = TransferTask::updateState(state);
    if (reply == "no_request")
        report(Kind::Error, ERROR_NO_REQUEST);
    return reply;
}

void UploadTask::scan() {
    if (scanned)
        return;
    // Set before the walk, so that a walk which finds nothing is not repeated when requestKey()
    // sees an empty list again.
    scanned = true;
    // Walked files get only a name and a path here; requestKey() reads their size from disk.
    for (const ScannedFile& found : scanPaths(paths, &unreadablePaths, sendLinks)) {
        FileState* file = newFileState();
        file->name = found.name;
        file->path = found.path;
        files.push_back(file);
    }
    for (const Item& item : items) {
        FileState* file = newFileState();
        file->name = item.name;
        file->path = item.path;
        file->size = item.size;
        file->time = item.time;
        file->source = item.source;
        files.push_back(file);
    }
}

int UploadTask::requestKey() {
    if (files.empty())
        scan();
    Json::Value body(Json::objectValue);
    body["secure"] = secure ? 1 : 0;
    body["timeout"] = async ? options()->asyncKeyTimeout() : options()->directKeyTimeout();
    body["async"] = async;
    setString(body, "region", options()->region());
    Json::Value& list = body["file"]; // null until the first record is added
    for (const FileState* file : files) {
        Json::Value entry(Json::objectValue);
        setString(entry, "name", toUtf8(file->name));
        // In-memory data has no file to measure, so the size given with the item is used.
        if (file->source) {
            entry["size"] = Json::UInt64(file->size);
        } else {
            // The error_code overloads keep these calls from throwing. A path that exists but is
            // not a regular file is listed with size 0. A path that is gone, or whose size cannot
            // be read, ends the request with 0 before anything is posted.
            std::error_code error;
            const std::filesystem::path path = toPath(file->path);
            const bool exists = std::filesystem::exists(path, error);
            const auto size = exists && std::filesystem::is_regular_file(path, error)
                                  ? std::filesystem::file_size(path, error)
                                  : 0;
            if (!exists || error) {
                report(Kind::Error, ERROR_NO_EXIST_FILE);
                return 0;
            }
            entry["size"] = Json::UInt64(size);
        }
        list.append(entry);
    }
    report(Kind::Preparing, Code::PREPARING_REQUEST_KEY);
    Json::Value reply;
    // An empty key asks for a new one. After a success the key from the reply is stored, so a
    // further call on this task updates that key instead of creating another.
    const int status = key.empty() ? post(makeUrl("key/create"), body, reply)
                                   : post(makeUrl("key/update", urlEscape(key)), body, reply);
    // Both counts are stored before the report, because describeReport() copies them from
    // fileCountLimit and the report's data points to it. The 413 is still returned below.
    if (status == 413 && getString(serverInfo().refusal, "error", "") == "too_many_files") {
        fileCountLimit.files = static_cast<uint64_t>(getInt64(serverInfo().refusal, "files", 0));
        fileCountLimit.maxFiles = static_cast<uint64_t>(getInt64(serverInfo().refusal, "max_files", 0));
        report(Kind::Error, ERROR_TOO_MANY_FILES, &fileCountLimit);
    }
    if (status != 200)
        return status;
    key = getWString(reply, "key", L"");
    server = getString(reply, "server", "");
    link = getString(reply, "link", "");
    expirationTime = getInt(reply, "expires_time", 0);
    // Comes after the assignments above, since describeReport() copies link and expirationTime
    // into this report.
    report(Kind::Preparing, Code::PREPARING_UPDATED_KEY, &key);
    return 200;
}

// No separator is added between the two parts, so server has to end with the one it needs.
int UploadTask::postState(Json::Value& request, Json::Value& reply) {
    return postToTransferServer(server + "send", request, reply);
}

// Both ways of sending start at file->sent, the resume offset. Data from a source needs its size
// passed along; a file on disk is handed over by path alone.
bool UploadTask::transferFile(Transfer* channel, FileState* file) {
    if (file->source)
        return channel->send(file->source, file->sent, file->size, file->url);
    if (file->path.empty()) {
        // The server listed a name this side never offered: there is nothing to send for it.
        logMessageW((L"not sent (a name this side did not offer): " + file->name + L"\n").c_str());
        return false;
    }
    return channel->sendFile(file->path, file->sent, file->url);
}

} // namespace Moravel
