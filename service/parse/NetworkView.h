// What a device said about its network in a state request, and where the request came from.
#pragma once

#include <string>
#include <vector>

namespace trivane::service {

struct NetworkView {
    std::string deviceIp;       // what the device reported
    std::string requestAddress; // where its request came from
    std::string bssid;
    int listenPort = 0;
    std::vector<std::string> blackList; // host or host:port entries it could not reach
};

} // namespace trivane::service
