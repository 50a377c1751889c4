// A core task's report as the main thread sees it. Core tasks report on their
// worker thread (and, in passive mode, on the local server's threads); what the
// main thread needs is copied there, since the records change as the transfer
// goes on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trivane::cli {

struct FileSnapshot {
    const void* record = nullptr; // identifies the task's record; never dereferenced
    std::wstring name;
    uint64_t size = 0;
    uint64_t sent = 0;
    std::wstring localPath; // receiving: where it is written, relative to the destination
};

struct TaskReport {
    int kind = 0;
    int code = 0;
    std::string codeName;
    std::wstring key;                       // with the key just obtained
    std::string link;                       // with the key of a link upload
    int64_t expires = 0;                    // with the key of a link upload
    std::vector<FileSnapshot> files;        // the whole list, where it is safe to read
    std::optional<FileSnapshot> file;       // the record a transfer report concerns
    std::vector<std::wstring> refusedNames; // names the receiver would not write
};

// Reports handed from any thread to the main thread, in order.
class ReportQueue {
public:
    void push(TaskReport report);
    // Waits up to `timeout` for reports and takes all that are waiting.
    std::vector<TaskReport> takeAll(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<TaskReport> reports_;
};

} // namespace trivane::cli
