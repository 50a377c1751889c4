/*
 * Maps a task's error codes to sentences for the user. errorText first tries the codes common to
 * all tasks, then those of the given kind, and returns "" if neither has a sentence, which callers
 * take as a sign to keep their earlier message.
 */
#include "ErrorText.h"

#include "engine/DownloadTask.h"
#include "engine/UploadTask.h"
#include "keys/DeleteKeyTask.h"
#include "keys/PushKeyTask.h"

namespace trivane::cli {

// Separate from errorText because it needs both counts; TransferRun calls it for
// UploadTask::ERROR_TOO_MANY_FILES.
std::string tooManyFilesText(uint64_t files, uint64_t maxFiles) {
    return "too many files: " + std::to_string(files) + ", the service accepts at most " +
           std::to_string(maxFiles);
}

std::string errorText(TaskKind kind, int code, const std::string& restUrl) {
    using namespace Moravel;
    // Service errors read the same for every kind of task, so they are settled before the kind is
    // looked at.
    switch (code) {
    case Code::ERROR_SERVER_NETWORK:
        return "cannot reach the service at " + restUrl + " (or it failed to answer)";
    case Code::ERROR_SERVER_WRONG_PROTOCOL:
        return "the service's answer could not be read";
    case Code::ERROR_SERVER_AUTHENTICATAION:
        return "the service did not accept this device (check the API key)";
    default:
        break;
    }
    // The kind decides which class's codes apply: an unknown key gets one sentence when receiving
    // and another when deleting.
    switch (kind) {
    case TaskKind::Send:
        if (code == UploadTask::ERROR_NO_REQUEST)
            return "no receiver asked for the key before it expired (no_request)";
        if (code == UploadTask::ERROR_NO_EXIST_FILE)
            return "a chosen file no longer exists";
        break;
    case TaskKind::Receive:
        if (code == DownloadTask::ERROR_NO_EXIST_KEY)
            return "unknown key: no transfer is waiting under it";
        if (code == DownloadTask::ERROR_FILE_NO_DISK_SPACE)
            return "the received files could not be written: the disk is full (what arrived is kept)";
        if (code == DownloadTask::ERROR_FILE_NO_DOWNLOAD_PATH)
            return "the received files could not be written into the destination folder (is it writable?)";
        break;
    case TaskKind::Push:
        if (code == PushKeyTask::ERROR_SEND_KEY_FAILED)
            return "no device received the key (unknown device id)";
        break;
    case TaskKind::Delete:
        if (code == DeleteKeyTask::ERROR_NO_EXIST_KEY)
            return "unknown key: nothing to delete";
        break;
    }
    return {};
}

} // namespace trivane::cli
