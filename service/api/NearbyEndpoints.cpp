// Nearby devices: announcing this device, withdrawing it and finding the devices on its network.
#include "api/Api.h"
#include "api/Nearby.h"
#include "common/Json.h"

#include <algorithm>

namespace trivane::service {

namespace {

constexpr size_t kMaxNetworkText = 64;
constexpr size_t kMaxPreferredIds = 100;

// A missing, non-string or overlong value becomes empty, which shareNetwork takes as unknown, so
// bad network text does not fail the request.
std::string shortText(const Json::Value& v) {
    return v.isString() && v.asString().size() <= kMaxNetworkText ? v.asString() : std::string();
}

// Only the two network texts come from the body. The device id and request address come from the
// call itself.
NearbyEntry entryFor(const ApiCall& call) {
    return NearbyEntry{call.who.deviceId, shortText(call.body["device_ip"]), shortText(call.body["bssid"]),
                       call.request.remoteAddress};
}

// Preferred ids first, in the caller's order; the rest as they come.
std::vector<NearbyEntry> ordered(std::vector<NearbyEntry> found, const Json::Value& preferIds) {
    std::vector<std::string> preferred;
    if (preferIds.isArray()) {
        // Non-strings are skipped without using up the limit, and strings after the first 100 are
        // ignored.
        for (const auto& id : preferIds)
            if (id.isString() && preferred.size() < kMaxPreferredIds)
                preferred.push_back(id.asString());
    }
    // Rank is the position in the preferred list, or its length when absent. With B, C preferred,
    // the found C, D, B rank 1, 2, 0 and come out as B, C, D. A repeated id counts at its first
    // position.
    auto rank = [&](const NearbyEntry& e) {
        return std::find(preferred.begin(), preferred.end(), e.deviceId) - preferred.begin();
    };
    // Must be stable: all devices that are not preferred tie on the last rank and would otherwise
    // lose their order.
    std::stable_sort(found.begin(), found.end(),
                     [&](const NearbyEntry& a, const NearbyEntry& b) { return rank(a) < rank(b); });
    return found;
}

} // namespace

void addNearbyEndpoints(Api& api, Context& context) {
    api.add({"device/nearby/publish", false, ApiAuth::Token, [&context](ApiCall& call) {
                 context.store->publishNearby(entryFor(call),
                                              unixNow() + context.config.nearbyLifetime.count());
                 return jsonReply(Json::objectValue);
             }});

    api.add({"device/nearby/close", false, ApiAuth::Token, [&context](ApiCall& call) {
                 context.store->closeNearby(call.who.deviceId);
                 return jsonReply(Json::objectValue);
             }});

    api.add({"device/nearby/search", false, ApiAuth::Token, [&context](ApiCall& call) {
                 // The caller is described by this request, so it can search without having
                 // published itself.
                 const NearbyEntry me = entryFor(call);
                 std::vector<NearbyEntry> found;
                 for (const auto& other : context.store->nearbyEntries(unixNow())) {
                     if (other.deviceId != me.deviceId && shareNetwork(me, other))
                         found.push_back(other);
                 }
                 // A device that polled its push channel lately can be handed a key.
                 const auto recent = 2 * context.config.pushTimeout;
                 Json::Value reply;
                 // Set first so that a search with no match answers an empty array, not a missing
                 // member.
                 reply["device"] = Json::arrayValue;
                 for (const auto& other : ordered(std::move(found), call.body["prefer_ids"])) {
                     Json::Value record = deviceRecord(context, other.deviceId);
                     // True while a poll is held, or when the last one was seen within twice the
                     // push timeout. At a timeout of 60 seconds, a poll that ended 90 seconds ago
                     // still counts, which covers the gap between polls.
                     record["has_pushid"] = context.pushes.listening(other.deviceId, recent);
                     reply["device"].append(record);
                 }
                 return jsonReply(reply);
             }});
}

} // namespace trivane::service
