// Lists the devices of the signed-in user's account.
#pragma once

#include "auth/AuthBaseTask.h"
#include "task/DeviceRecord.h"

#include <vector>

namespace Moravel {

class GetDeviceListTask : public AuthBaseTask {
public:
    using DeviceInfo = DeviceRecord;

    static constexpr int ResultDevices = 256;

    GetDeviceListTask() = default;

    boost::any getResult(int key) override;
    // For ResultDevices the pointer leads into this task and must not be used after the task is
    // gone.
    const void* getResultPtr(int key) override;
    void describeReport(TaskReport& report, const void* data) override;

protected:
    int request() override;

    // Stays empty until request() has read a successful reply.
    std::vector<DeviceInfo> devices;
};

} // namespace Moravel
