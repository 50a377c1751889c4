// Whether two devices' network descriptions say they share a network.
#pragma once

#include "store/Store.h"

namespace trivane::service {

// The same public address as the service sees them, the same Wi-Fi BSSID, or the same subnet.
// A subnet only counts when the service also sees both requests come from one block of addresses:
// private subnets repeat across unrelated networks.
bool shareNetwork(const NearbyEntry& a, const NearbyEntry& b);

} // namespace trivane::service
