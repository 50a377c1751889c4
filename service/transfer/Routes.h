// How two devices reach each other for one pass: directly (one side passive) or through the relay.
#pragma once

#include "common/Config.h"
#include "parse/NetworkView.h"

#include <string>

namespace trivane::service {

struct Route {
    enum Kind { ReceiverPassive, SenderPassive, Relay } kind = Relay;
    std::string host; // of the passive side, for direct routes
    int port = 0;
};

// The address at which a side's local server is reached.
std::string reachableHost(const Config& config, const NetworkView& side);

Route chooseRoute(const Config& config, const NetworkView& sender, const NetworkView& receiver);

} // namespace trivane::service
