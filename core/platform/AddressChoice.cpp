/*
 * Takes the first usable entry, so the caller's order decides between equals; a tentative address
 * is passed over even when nothing better follows.
 */
#include "platform/AddressChoice.h"

namespace Moravel::platform {

std::string choosePreferredIPv4(const std::vector<Ipv4Candidate>& candidates) {
    for (const Ipv4Candidate& candidate : candidates) {
        if (!candidate.interfaceUp || candidate.loopback)
            continue;
        if (candidate.tentative || candidate.dadFailed || candidate.deprecated)
            continue;
        if (!candidate.address.empty())
            return candidate.address;
    }
    return {};
}

} // namespace Moravel::platform
