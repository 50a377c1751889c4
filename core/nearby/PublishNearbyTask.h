// Announces this device, with its location and network, to devices nearby.
#pragma once

#include "auth/AuthBaseTask.h"

namespace Moravel {

class PublishNearbyTask : public AuthBaseTask {
public:
    PublishNearbyTask() = default;

protected:
    int request() override;
};

} // namespace Moravel
