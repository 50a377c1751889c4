// Asks the service to deliver a key to one device, so its user need not type it.
#pragma once

#include "auth/AuthBaseTask.h"

namespace Moravel {

class PushKeyTask : public AuthBaseTask {
public:
    static constexpr int ERROR_SEND_KEY_FAILED = 522;

    PushKeyTask(std::wstring key, std::string targetDeviceId);
    const char* stateName(int code) override;

protected:
    int request() override;

    std::wstring key;
    std::string targetDeviceId;
};

} // namespace Moravel
