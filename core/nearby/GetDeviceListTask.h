// Lists the devices of the signed-in user's account.
#pragma once

#include "auth/AuthBaseTask.h"

#include <vector>

namespace Moravel {

class GetDeviceListTask : public AuthBaseTask {
public:
    struct DeviceInfo {
        std::wstring profileName;
        std::string deviceName;
        std::string deviceId;
        std::string osType;
    };

    static constexpr int ResultDevices = 256;

    GetDeviceListTask() = default;

    boost::any getResult(int key) override;
    const void* getResultPtr(int key) override;

protected:
    int request() override;

    std::vector<DeviceInfo> devices;
};

} // namespace Moravel
