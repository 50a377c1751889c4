// One device as the service describes it: in the account's device list, in a
// nearby search and as the requester of a my-device transfer.
#pragma once

#include <string>

namespace Moravel {

struct DeviceRecord {
    std::wstring profileName;
    std::string deviceName;
    std::string deviceId;
    std::string osType;
    bool hasPushId = false; // told by a nearby search only: the device can be pushed a key
};

} // namespace Moravel
