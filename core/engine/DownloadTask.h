// The receiving side: looks the key up (key/search) and lets the engine
// receive the files under the destination folder, counting up names that
// exist already unless overwriting is allowed.
#pragma once

#include "engine/TransferTask.h"

#include <chrono>
#include <unordered_set>

namespace Moravel {

class DownloadTask : public TransferTask {
public:
    static constexpr int ERROR_NO_EXIST_KEY = 532;
    static constexpr int ERROR_FILE_NO_DOWNLOAD_PATH = 533;
    static constexpr int ERROR_FILE_NO_DISK_SPACE = 534;
    // Names the sender offered that were refused and never written (std::vector<std::wstring>).
    static constexpr int ResultRefusedNames = 259;

    explicit DownloadTask(std::wstring key);
    DownloadTask(std::wstring key, std::wstring destination);

    // A file that records where this key's files are being written, so that a
    // receiver restarted with the same key finds its partial files again and
    // tells the transfer server how much of each it has. Removed on success.
    void setResumeJournal(std::wstring path) { resumeJournal = std::move(path); }

    const char* stateName(int code) override;
    void setOptions(BaseOptionValue* options) override;
    boost::any getResult(int key) override;
    const void* getResultPtr(int key) override;
    void describeReport(TaskReport& report, const void* data) override;

protected:
    int request() override;
    const char* eventCategory() override;
    std::string updateState(const char* state) override;
    int requestKey() override;
    int postState(Json::Value& request, Json::Value& reply) override;
    bool transferFile(Transfer* channel, FileState* file) override;
    void onNotify(int kind, int code) override;

    // One key/search: on 200 takes the key and the transfer server and reports
    // the key (2571); other statuses are returned unreported.
    int searchKey();
    // Searches for a key that the other device registers only after the service
    // has told it of the request: up to `searches` key/search calls, the pause
    // before each (in pause units) given by `pauseBefore`, until one answers
    // other than 404 or, after a 404, the task is cancelled or `limit` has passed.
    // When nothing was found it reports ERROR_NO_EXIST_KEY and returns 404; a
    // cancellation before any 404 returns the last status unreported.
    int searchKeyRepeatedly(
        int searches, int (*pauseBefore)(int search),
        std::chrono::steady_clock::duration limit = std::chrono::steady_clock::duration::max());
    bool prepareDestination();
    std::wstring destinationFolder();
    // Where a received name is written; "" when the name is refused.
    std::wstring localPathFor(const std::wstring& name);

    void loadJournal();
    void saveJournal();
    // Whether a record of the list has no place here (its name was refused).
    bool refusedInList() const;
    // Whether every record with a place here has all its bytes.
    bool acceptedFilesComplete() const;

    std::wstring destination;
    bool keepExistingFiles = true;
    bool allowHiddenNames = false; // a first component starting with "." is refused unless allowed
    std::vector<std::wstring> refusedNames;
    std::unordered_set<std::wstring> refusedSet;
    // Local paths given to a record of this run (dropped records' too): no two records share one.
    std::unordered_set<std::wstring> takenPaths;
    std::wstring resumeJournal;
    bool passesBegan = false; // a file has been handed to a channel
};

} // namespace Moravel
