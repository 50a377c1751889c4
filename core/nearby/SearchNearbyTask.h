// Asks which announced devices are near this one; the service decides from
// the network descriptions both sides sent.
#pragma once

#include "auth/AuthBaseTask.h"
#include "task/DeviceRecord.h"

#include <vector>

namespace Moravel {

class SearchNearbyTask : public AuthBaseTask {
public:
    using DeviceInfo = DeviceRecord;

    static constexpr int ResultDevices = 256;

    SearchNearbyTask() = default;
    explicit SearchNearbyTask(const std::vector<std::string>& preferIds) : preferIds(preferIds) {}

    boost::any getResult(int key) override;
    const void* getResultPtr(int key) override;
    void describeReport(TaskReport& report, const void* data) override;

protected:
    int request() override;

    std::vector<std::string> preferIds;
    std::vector<DeviceInfo> devices;
};

} // namespace Moravel
