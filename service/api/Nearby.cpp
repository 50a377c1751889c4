/*
 * Decides from addresses and Wi-Fi ids whether two devices share a network, trying exact matches
 * before comparing address prefixes; text that is no address matches nothing.
 */
#include "api/Nearby.h"

#include <boost/asio/ip/address.hpp>

namespace trivane::service {

namespace {

using boost::asio::ip::address;

std::optional<address> parsed(const std::string& text) {
    boost::system::error_code ec;
    address a = boost::asio::ip::make_address(text, ec);
    if (ec)
        return std::nullopt;
    // An IPv4 address in its IPv6-mapped form is unwrapped, so it compares equal to the plain
    // form.
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
    return a;
}

// Same IPv4 /24 or IPv6 /64.
bool samePrefix(const std::string& x, const std::string& y) {
    auto a = parsed(x), b = parsed(y);
    if (!a || !b || a->is_v4() != b->is_v4())
        return false;
    if (a->is_v4())
        return (a->to_v4().to_uint() >> 8) == (b->to_v4().to_uint() >> 8);
    // The first 8 of 16 bytes are the 64-bit prefix.
    auto p = a->to_v6().to_bytes(), q = b->to_v6().to_bytes();
    return std::equal(p.begin(), p.begin() + 8, q.begin());
}

} // namespace

bool shareNetwork(const NearbyEntry& a, const NearbyEntry& b) {
    // Without the empty tests, two devices with unknown values would match.
    if (!a.requestAddress.empty() && a.requestAddress == b.requestAddress)
        return true;
    if (!a.bssid.empty() && a.bssid == b.bssid)
        return true;
    return samePrefix(a.deviceIp, b.deviceIp) && samePrefix(a.requestAddress, b.requestAddress);
}

} // namespace trivane::service
