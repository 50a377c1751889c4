// Reads the "device" array of a device-list reply into records. Missing
// members read as empty texts.
#pragma once

#include "net/Json.h"
#include "task/DeviceRecord.h"

#include <vector>

namespace Moravel {

// The four fields every device record holds; a nearby search reads "has_pushid" itself.
inline void readDeviceRecord(const Json::Value& element, DeviceRecord& out) {
    out.profileName = getWString(element, "profile_name", L"");
    out.deviceName = getString(element, "device_name", "");
    out.deviceId = getString(element, "device_id", "");
    out.osType = getString(element, "os_type", "");
}

// Fills `out` from the reply's "device" array; true when `reply` had "device".
inline bool readDeviceRecords(const Json::Value& reply, std::vector<DeviceRecord>& out) {
    if (!reply.isObject() || !reply.isMember("device"))
        return false;
    const Json::Value& list = reply["device"];
    const Json::ArrayIndex count = list.isArray() ? list.size() : 0;
    out.resize(count);
    for (Json::ArrayIndex i = 0; i < count; ++i)
        readDeviceRecord(list[i], out[i]);
    return true;
}

} // namespace Moravel
