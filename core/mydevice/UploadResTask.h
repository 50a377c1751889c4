// Answers another device of the user that asked for files of this device's
// shared folder, or for a listing of one of its folders: the request's paths
// come from the service with the key; those inside the shared folder are
// registered under the key and sent.
#pragma once

#include "engine/UploadTask.h"
#include "task/DeviceRecord.h"

namespace Moravel {

class UploadResTask : public UploadTask {
public:
    using DeviceInfo = DeviceRecord;

    static constexpr int ResultRequester = 65536;
    static constexpr int ResultIsListRequest = 65537;
    // Requested paths that were not served because they lead outside the shared folder.
    static constexpr int ResultRefusedPaths = 65538;

    explicit UploadResTask(std::wstring key);
    ~UploadResTask() override;

    boost::any getResult(int key) override;
    const void* getResultPtr(int key) override;
    void describeReport(TaskReport& report, const void* data) override;

protected:
    int request() override;
    const char* eventCategory() override { return "send_res"; }

    int prepareRequest();
    void removeTempFiles();

    std::vector<std::wstring> tempFiles;
    DeviceInfo requester;
    bool isListRequest = false;
    std::vector<std::wstring> refusedPaths;

private:
    std::wstring listingFolder_; // private to this request
};

} // namespace Moravel
