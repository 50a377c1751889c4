// Withdraws this device's nearby announcement.
#pragma once

#include "auth/AuthBaseTask.h"

namespace Moravel {

class CloseNearbyTask : public AuthBaseTask {
public:
    CloseNearbyTask() = default;

protected:
    int request() override;
};

} // namespace Moravel
