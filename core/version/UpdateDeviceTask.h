// Asks the service which version it requires, from its answer to
// "device/update", and reports when this installation must be updated.
#pragma once

#include "auth/AuthBaseTask.h"

namespace Moravel {

class UpdateDeviceTask : public AuthBaseTask {
public:
    static constexpr int ERROR_NEED_UPDATE = 522;
    static constexpr int ResultRequiredVersion = 256;
    static constexpr int ResultUpdateMessage = 257;

    UpdateDeviceTask() = default;

    const char* stateName(int code) override;
    boost::any getResult(int key) override;
    const void* getResultPtr(int key) override;
    void describeReport(TaskReport& report, const void* data) override;

protected:
    int request() override;

    std::string requiredVersion;
    std::string updateMessage;
};

} // namespace Moravel
