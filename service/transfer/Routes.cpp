/*
 * Decides whether two devices connect directly, and to which address and port, or go through the
 * relay. chooseRoute first works out whether each side could be the passive one, then applies the
 * forced mode or, in automatic mode, the same-network test. Whatever rules a direct route out
 * yields a default Route, which means the relay. The functions keep no state.
 */
#include "transfer/Routes.h"

#include <algorithm>

namespace trivane::service {

namespace {

// Empty values never match, so two devices that both lack a bssid do not count as neighbours.
bool sameNetwork(const NetworkView& a, const NetworkView& b) {
    return (!a.requestAddress.empty() && a.requestAddress == b.requestAddress) ||
           (!a.bssid.empty() && a.bssid == b.bssid);
}

// A colon in the host marks IPv6, which needs brackets: "fe80::1" with 8080 gives
// "[fe80::1]:8080".
std::string hostPort(const std::string& host, int port) {
    bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool blackListed(const NetworkView& active, const std::string& host, int port) {
    std::string bare = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::any_of(active.blackList.begin(), active.blackList.end(), [&](const std::string& entry) {
        return entry == host || entry == bare || entry == hostPort(host, port);
    });
}

// A direct route with `passive` waiting and `active` connecting to it, when nothing rules it out.
bool directPossible(const Config& config, const NetworkView& passive, const NetworkView& active) {
    std::string host = reachableHost(config, passive);
    return passive.listenPort > 0 && passive.listenPort <= 65535 && !host.empty() &&
           !blackListed(active, host, passive.listenPort);
}

Route direct(const Config& config, Route::Kind kind, const NetworkView& passive) {
    return Route{kind, reachableHost(config, passive), passive.listenPort};
}

} // namespace

std::string reachableHost(const Config& config, const NetworkView& side) {
    // Can be empty when the chosen address is missing; directPossible then rejects the side.
    return config.useRequestAddress || side.deviceIp.empty() ? side.requestAddress : side.deviceIp;
}

Route chooseRoute(const Config& config, const NetworkView& sender, const NetworkView& receiver) {
    // A black list naming either side's address means a direct attempt already failed.
    bool receiverOk = directPossible(config, receiver, sender) &&
                      !blackListed(receiver, reachableHost(config, sender), sender.listenPort);
    bool senderOk = directPossible(config, sender, receiver) &&
                    !blackListed(sender, reachableHost(config, receiver), receiver.listenPort);
    switch (config.mode) {
    // Forced modes skip the network test, but a blocked direct route still falls back to the
    // relay.
    case ForcedMode::Relay:
        return Route{};
    case ForcedMode::ReceiverPassive:
        return receiverOk ? direct(config, Route::ReceiverPassive, receiver) : Route{};
    case ForcedMode::SenderPassive:
        return senderOk ? direct(config, Route::SenderPassive, sender) : Route{};
    case ForcedMode::Automatic:
        break;
    }
    if (!sameNetwork(sender, receiver))
        return Route{};
    // When both directions work, the receiver is the one that listens.
    if (receiverOk)
        return direct(config, Route::ReceiverPassive, receiver);
    if (senderOk)
        return direct(config, Route::SenderPassive, sender);
    return Route{};
}

} // namespace trivane::service
