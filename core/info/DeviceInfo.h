#pragma once

#include "info/BaseInfo.h"

namespace Moravel {

// The device and the application, sent when registering and updating the device.
class DeviceInfo : public BaseInfo {
public:
    DeviceInfo();
    void collect() override;
    void fill(Json::Value& request) override;

    std::string os_version;
    std::string device_uid; // MD5 of mac_address, 32 lower-case hex digits
    std::string model_number;
    std::string manufacturer;
    std::string mac_address; // "AA:BB:CC:DD:EE:FF", or empty
    std::string carrier;
    std::string network_country;
    std::string phone_number_hash;
    std::string app_version;
    std::string device_language;
    std::string app_name;
    std::string package_name;
};

// "%02X:..." of a 6-byte address (upper-case); the BSSID form is lower-case.
std::string formatHardwareAddress(const unsigned char* bytes, bool upperCase);
// 32 lower-case hexadecimal digits.
std::string md5Hex(const std::string& data);

} // namespace Moravel
