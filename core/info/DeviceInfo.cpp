/*
 * Gathers the device's identity from the platform and writes it into a request, with two helpers
 * that turn raw bytes into hexadecimal text. collect() leaves carrier, network_country,
 * phone_number_hash and package_name alone, so values set there by a caller survive a new
 * collect().
 */
#include "info/DeviceInfo.h"

#include "net/Json.h"
#include "platform/SystemInfo.h"
#include "task/Hooks.h"

#include <openssl/evp.h>

#include <cstdio>

namespace Moravel {

std::string formatHardwareAddress(const unsigned char* bytes, bool upperCase) {
    // Six pairs of digits, five colons and the terminating zero: 12 + 5 + 1 = 18.
    char text[18];
    std::snprintf(text, sizeof text,
                  upperCase ? "%02X:%02X:%02X:%02X:%02X:%02X" : "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
    return text;
}

std::string md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half of the byte first, then the low half: 0xAF gives "a", then "f". MD5 yields 16
        // bytes, hence 32 digits.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

DeviceInfo::DeviceInfo() {
    DeviceInfo::collect();
}

void DeviceInfo::collect() {
    BaseInfo::collect();
    const platform::SystemInfo& system = platform::systemInfo();
    const auto address = system.firstHardwareAddress();
    // The upper-case form matters beyond display: device_uid hashes this text, so another letter
    // case would give the same device a different id.
    mac_address = address ? formatHardwareAddress(address->data(), true) : std::string();
    os_version.clear();
    app_name = "Trivane";
    // Must follow the assignment of mac_address, from which it is derived.
    device_uid = md5Hex(mac_address);
    model_number.clear();
    manufacturer = system.manufacturer();
    app_version.clear();
    device_language.clear();
}

void DeviceInfo::fill(Json::Value& request) {
    setString(request, "os_type", os_type);
    setString(request, "os_version", os_version);
    setString(request, "device_uid", device_uid);
    setString(request, "model_number", model_number);
    setString(request, "manufacturer", manufacturer);
    setString(request, "mac_address", mac_address);
    setString(request, "carrier", carrier);
    setString(request, "network_country", network_country);
    setString(request, "phone_number_hash", phone_number_hash);
    setString(request, "app_version", app_version);
    setString(request, "device_language", device_language);
    setString(request, "app_name", app_name);
    setString(request, "package_name", package_name);
    setString(request, "os_version", osVersion);
    setString(request, "device_language", deviceLanguage);
    setString(request, "app_name", appName);
    setString(request, "app_version", appVersion);
}

} // namespace Moravel
