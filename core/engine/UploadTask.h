// The sending side: walks the chosen files and folders into a file list,
// obtains a key (key/create, or key/update for an existing key) and lets the
// engine wait for a receiver and move the files.
#pragma once

#include "engine/TransferTask.h"

namespace Moravel {

class UploadTask : public TransferTask {
public:
    struct Item {
        std::wstring name;
        std::wstring path; // informational
        uint64_t size = 0;
        int32_t time = 0;
        DataSource source;
    };

    static constexpr int ERROR_NO_REQUEST = 532;
    static constexpr int ERROR_NO_EXIST_FILE = 533;
    // The service refused the list as holding more files than it accepts; the
    // report's data and the finished report's snapshot carry both counts.
    static constexpr int ERROR_TOO_MANY_FILES = 534;
    struct FileCountLimit {
        uint64_t files = 0;    // in the list
        uint64_t maxFiles = 0; // the most the service accepts
    };
    static constexpr int ResultLink = 4096;
    static constexpr int ResultExpirationTime = 4097;
    // Chosen paths, or paths inside chosen folders, that could not be read and
    // are not sent (std::vector<std::wstring>, "/" separated). Final once the
    // key request is reported (2570).
    static constexpr int ResultUnreadablePaths = 4098;

    UploadTask(std::vector<std::wstring> paths, std::vector<Item> items, std::wstring key, bool async,
               bool secure);
    UploadTask(std::vector<std::wstring> paths, bool async, bool secure);

    const char* stateName(int code) override;
    boost::any getResult(int key) override;
    const void* getResultPtr(int key) override;
    void describeReport(TaskReport& report, const void* data) override;

protected:
    void onNotify(int kind, int code) override;
    const char* eventCategory() override;
    std::string updateState(const char* state) override;
    int requestKey() override;
    int postState(Json::Value& request, Json::Value& reply) override;
    bool transferFile(Transfer* channel, FileState* file) override;

    // Walks `paths` (and adds `items`) into the file list; once per run.
    void scan();

    std::vector<std::wstring> paths;
    std::vector<Item> items;
    bool async;
    bool secure;
    // Whether links to files inside chosen folders are sent (the user's own choice), or left
    // out (a request from elsewhere, whose links may lead outside the folder it may read).
    bool sendLinks = true;
    std::string link;
    int expirationTime = 0;
    FileCountLimit fileCountLimit;
    std::vector<std::wstring> unreadablePaths;
    bool scanned = false;
};

} // namespace Moravel
