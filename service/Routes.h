// How two devices reach each other for one pass: directly (one side passive) or through the relay.
#pragma once

#include "Config.h"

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

struct Route {
    enum Kind { ReceiverPassive, SenderPassive, Relay } kind = Relay;
    std::string host; // of the passive side, for direct routes
    int port = 0;
};

// The address at which a side's local server is reached.
std::string reachableHost(const Config& config, const NetworkView& side);

Route chooseRoute(const Config& config, const NetworkView& sender, const NetworkView& receiver);

} // namespace trivane::service
