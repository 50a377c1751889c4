// A task's report as plain values, for a client that handles it on another
// thread. A report's `data` and the task's records are only safe to read inside
// the callback, on the reporting thread; snapshotReport copies there everything
// a client may need, so that the snapshot can be handed on and read any time later.
#pragma once

#include "task/DeviceRecord.h"
#include "task/ListingEntry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Moravel {

class BaseTask;

// One file of a transfer as it stood when the report was made.
struct FileSnapshot {
    // Identifies the task's record across reports; compare it, never dereference it.
    const void* record = nullptr;
    std::wstring name; // relative to the transfer's root, "/" separated
    uint64_t size = 0;
    uint64_t sent = 0;      // bytes done
    std::wstring localPath; // where the file is read from or written to
};

struct TaskReport {
    int kind = 0;
    int code = 0;
    std::string codeName; // the task's name for `code`

    // The device id that a PREPARING_UPDATED_DEVICE_ID report announces. The
    // device password and the access token are never copied into a report.
    std::string deviceId;

    // Transfers. `files` holds the whole list on reports made on the task's
    // worker thread (hasFileList); progress reports, which may come from the
    // local server's threads, carry only the record they concern (`file`).
    std::wstring key;    // with PREPARING_UPDATED_KEY
    std::string link;    // with the key of a link upload
    int64_t expires = 0; // with the key of a link upload: seconds since 1970
    bool hasFileList = false;
    std::vector<FileSnapshot> files;
    std::optional<FileSnapshot> file;
    std::string peerDeviceId;
    std::vector<std::wstring> refusedNames; // receiving: names that were not written
    // Sending: chosen paths, or paths inside chosen folders, that could not be read
    // and are not sent; final from PREPARING_REQUEST_KEY on.
    std::vector<std::wstring> unreadablePaths;
    // Sending: with an error saying the list holds more files than the service
    // accepts, how many it holds and the most the service accepts.
    uint64_t fileCount = 0;
    uint64_t maxFiles = 0;

    // Answering a request of another of the user's devices (with the file list).
    std::optional<DeviceRecord> requester;
    bool isListRequest = false;
    std::vector<std::wstring> refusedPaths; // requested paths outside the shared folder

    // Results, with the finished report (the version check also with ERROR_NEED_UPDATE).
    std::vector<DeviceRecord> devices; // device list and nearby search
    std::vector<ListingEntry> entries; // remote folder listing
    std::string requiredVersion;
    std::string updateMessage;
};

// Copies report (kind, code, data) of `task`. Call it from the task's callback,
// on the reporting thread, before the callback returns.
TaskReport snapshotReport(BaseTask& task, int kind, int code, const void* data);

} // namespace Moravel
