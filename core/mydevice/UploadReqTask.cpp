/*
 * Obtains a key for sending files to another device and then runs the transfer. prepareRequest
 * posts the target device, the destination folder and each file's name and size, and stores the
 * key from the reply. request() starts the transfer only after a status of 200.
 */
#include "mydevice/UploadReqTask.h"

#include "engine/LocalPath.h"
#include "net/Json.h"

#include <filesystem>

namespace Moravel {

UploadReqTask::UploadReqTask(std::string targetDeviceId, std::vector<std::wstring> paths,
                             std::wstring destDir)
    : UploadTask(std::move(paths), false, false), targetDeviceId(std::move(targetDeviceId)),
      destDir(std::move(destDir)) {}

int UploadReqTask::request() {
    const int status = prepareRequest();
    if (status != 200)
        return status;
    return TransferTask::request();
}

int UploadReqTask::prepareRequest() {
    if (files.empty()) // a second entry after a renewed token keeps the list
        scan();
    Json::Value body(Json::objectValue), reply;
    setString(body, "peer_device_id", targetDeviceId);
    setWString(body, "dest_dir", destDir);
    Json::Value& list = body["file"];
    for (const FileState* file : files) {
        Json::Value entry(Json::objectValue);
        setWString(entry, "path", file->name);
        uint64_t size = file->size;
        // Files with a source keep the size already recorded; the others are looked up on disk
        // again.
        if (!file->source) {
            std::error_code error;
            const std::filesystem::path path = toPath(file->path);
            if (!std::filesystem::exists(path, error) || error) {
                report(Kind::Error, ERROR_NO_EXIST_FILE);
                // request() returns this 0 at once, so a single missing file means that nothing is
                // posted.
                return 0;
            }
            size =
                std::filesystem::is_regular_file(path, error) ? std::filesystem::file_size(path, error) : 0;
        }
        entry["size"] = Json::UInt64(size);
        list.append(entry);
    }
    const int status = post(makeUrl("mydevice/upload"), body, reply);
    if (status == 200)
        key = getWString(reply, "key", L"");
    return status;
}

} // namespace Moravel
