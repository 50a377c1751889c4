// Receives files that another device of the user sends to this one: the
// request's details come from the service with the key (mydevice/upload/info),
// and the files go into the requested folder of the shared folder.
#pragma once

#include "engine/DownloadTask.h"
#include "task/DeviceRecord.h"

namespace Moravel {

class DownloadResTask : public DownloadTask {
public:
    using DeviceInfo = DeviceRecord;

    static constexpr int ResultRequester = 65536;

    explicit DownloadResTask(std::wstring key);

    boost::any getResult(int key) override;
    const void* getResultPtr(int key) override;
    void describeReport(TaskReport& report, const void* data) override;

protected:
    int request() override;
    int requestKey() override;
    const char* eventCategory() override { return "recv_res"; }

    // 200, a failed request's status, or refusedRequest when the target folder
    // does not lie inside the shared folder (it is then listed with the refused
    // names, result 259).
    int prepareRequest();
    static constexpr int refusedRequest = 1;
    void endRefusedTransfer();

    DeviceInfo requester;
};

} // namespace Moravel
