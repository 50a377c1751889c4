// The choice of the preferred IPv4 address among what the system reports, kept
// apart from the system calls so that it can be tested with any table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Moravel::platform {

struct Ipv4Candidate {
    std::string address; // dotted form
    bool interfaceUp = false;
    bool loopback = false;
    bool tentative = false; // duplicate-address detection not finished
    bool dadFailed = false;
    bool deprecated = false;
};

// The first candidate on an interface that is up, not loopback, and whose
// address is in the preferred state; "" when there is none.
std::string choosePreferredIPv4(const std::vector<Ipv4Candidate>& candidates);

} // namespace Moravel::platform
