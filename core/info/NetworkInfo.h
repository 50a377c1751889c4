#pragma once

#include "info/BaseInfo.h"

namespace Moravel {

// The current network situation, from which the service decides how two devices reach each other.
class NetworkInfo : public BaseInfo {
public:
    NetworkInfo();
    void collect() override;
    void fill(Json::Value& request) override;

    std::string network_type; // "wifi" when a BSSID was found, else "lan"
    std::string device_ip;    // preferred IPv4, dotted, or empty
    std::string bssid;        // lower-case "aa:bb:...", or empty
    int listen_port = 8080;   // the local server's port, 0 when it does not run
};

} // namespace Moravel
