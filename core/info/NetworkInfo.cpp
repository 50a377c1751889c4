/*
 * Takes a snapshot of how this device can be reached: its address, its access point and the port
 * of the local server. Values change only when collect() runs again.
 */
#include "info/NetworkInfo.h"

#include "channel/PassiveHttp.h"
#include "info/DeviceInfo.h"
#include "net/Json.h"
#include "platform/SystemInfo.h"

namespace Moravel {

NetworkInfo::NetworkInfo() {
    NetworkInfo::collect();
}

void NetworkInfo::collect() {
    BaseInfo::collect();
    const platform::SystemInfo& system = platform::systemInfo();
    device_ip = system.preferredIPv4();
    const auto address = system.wifiBssid();
    bssid = address ? formatHardwareAddress(address->data(), false) : std::string();
    // Judged by the BSSID alone, so bssid must be set first; without one the type is "lan".
    network_type = bssid.empty() ? "lan" : "wifi";
    listen_port = PassiveHttp::listenPort();
}

void NetworkInfo::fill(Json::Value& request) {
    setString(request, "os_type", os_type);
    setString(request, "network_type", network_type);
    setString(request, "device_ip", device_ip);
    setString(request, "bssid", bssid);
    request["listen_port"] = listen_port;
}

} // namespace Moravel
