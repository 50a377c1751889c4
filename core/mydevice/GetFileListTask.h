// Lists a folder of another device's shared folder: a fetch of "list://" and
// the folder's path, answered with listing files. Listings received during
// the process's life are kept, so a folder fetched once (or sent ahead with
// its parent) is shown again without asking, unless a refresh is asked for.
#pragma once

#include "mydevice/DownloadReqTask.h"
#include "task/ListingEntry.h"

namespace Moravel {

class GetFileListTask : public DownloadReqTask {
public:
    using FileInfo = ListingEntry;

    static constexpr int ERROR_WRONG_FILE_LIST = 552;
    static constexpr int ResultEntries = 1048576;

    GetFileListTask(std::string targetDeviceId, std::wstring folderPath, bool refresh);

    const char* stateName(int code) override;
    void setOptions(BaseOptionValue* options) override;
    boost::any getResult(int key) override;
    const void* getResultPtr(int key) override;
    void describeReport(TaskReport& report, const void* data) override;

    // Where the listing of `folderPath` on `deviceId` is kept in this process.
    static std::wstring listingFilePath(const std::string& deviceId, const std::wstring& folderPath);

protected:
    void process() override;
    bool run() override;
    int request() override;

    bool parseListFile(const std::wstring& path);

    std::wstring folderPath;
    bool refresh;
    std::wstring listFilePath;
    std::vector<FileInfo> entries;

private:
    bool fromCache_ = false;
};

} // namespace Moravel
