// Receives files that another device of the user sends to this one: the
// request's details come from the service with the key (mydevice/upload/info),
// and the files go into the requested folder of the shared folder.
#pragma once

#include "engine/DownloadTask.h"
#include "nearby/DeviceRecord.h"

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

    int prepareRequest();

    DeviceInfo requester;
};

} // namespace Moravel
