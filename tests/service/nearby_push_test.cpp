// Nearby matching and the push channel's held polls.
#include "support/eventually.h"
#include "support/service_process.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace servicetest;
using namespace std::chrono_literals;

namespace {

Json::Value network(const std::string& ip, const std::string& bssid) {
    Json::Value body;
    body["os_type"] = "linux";
    body["network_type"] = bssid.empty() ? "lan" : "wifi";
    if (!ip.empty())
        body["device_ip"] = ip;
    if (!bssid.empty())
        body["bssid"] = bssid;
    body["listen_port"] = 8080;
    return body;
}

// Device ids found, the first `ordered` as answered and the rest sorted.
std::vector<std::string> foundIds(const HttpResult& r, size_t ordered = 0) {
    std::vector<std::string> ids;
    const Json::Value reply = r.json();
    for (const auto& d : reply["device"])
        ids.push_back(d["device_id"].asString());
    std::sort(ids.begin() + static_cast<long>(std::min(ordered, ids.size())), ids.end());
    return ids;
}

std::string createKey(const ServiceProcess& service, const Device& owner) {
    Json::Value body;
    body["file"][0]["name"] = "a.txt";
    body["file"][0]["size"] = 1;
    return service.api("key/create", body, owner.token).json()["key"].asString();
}

} // namespace

TEST(ServiceNearby, FindsAnnouncedDevicesOnTheSameNetworkButNeverTheAskingOne) {
    ServiceProcess service({"--push-timeout", "3"});
    const std::string wifi = "aa:bb:cc:dd:ee:01";
    struct Announced {
        const char* name;
        std::string source, ip, bssid;
        bool found;
    } announced[] = {
        {"same public address", "127.0.0.2", "10.9.9.9", "", true},
        {"same wifi", "127.0.0.3", "10.1.1.1", wifi, true},
        {"same subnet, same address block", "127.0.0.4", "192.168.1.20", "", true},
        {"same subnet, other address block", "127.0.1.4", "192.168.1.30", "", false},
        {"elsewhere", "127.0.0.5", "10.0.0.5", "aa:bb:cc:dd:ee:02", false},
        {"withdrawn", "127.0.0.2", "192.168.1.40", wifi, false},
    };
    // The one that has polled its push channel lately (just before the search below) can be
    // handed a key.
    Device listening = service.newDevice("listening");
    ASSERT_EQ(service.apiFrom("127.0.0.2", "device/nearby/publish", network("", ""), listening.token).status,
              200);
    Device asking = service.newDevice("asking");
    ASSERT_EQ(
        service.apiFrom("127.0.0.2", "device/nearby/publish", network("192.168.1.10", wifi), asking.token)
            .status,
        200);
    std::vector<std::string> ids, expected{listening.id};
    for (const auto& a : announced) {
        Device d = service.newDevice(a.name);
        ASSERT_EQ(service.apiFrom(a.source, "device/nearby/publish", network(a.ip, a.bssid), d.token).status,
                  200);
        ids.push_back(d.id);
        if (a.found)
            expected.push_back(d.id);
        if (std::string(a.name) == "withdrawn") {
            ASSERT_EQ(service.api("device/nearby/close", Json::Value(), d.token).status, 200);
        }
    }

    Json::Value search = network("192.168.1.10", wifi);
    search["prefer_ids"] = Json::nullValue;
    ASSERT_EQ(service.pushPoll(listening.token).status, 200);
    auto r = service.apiFrom("127.0.0.2", "device/nearby/search", search, asking.token);
    ASSERT_EQ(r.status, 200);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(foundIds(r), expected);
    const Json::Value reply = r.json();
    for (const auto& d : reply["device"]) {
        EXPECT_EQ(d["has_pushid"].asBool(), d["device_id"] == listening.id);
        EXPECT_EQ(d["os_type"].asString(), "linux");
    }

    // Preferred devices come first, in the caller's order.
    search["prefer_ids"].append(ids[2]);
    search["prefer_ids"].append(ids[1]);
    std::vector<std::string> preferredFirst{ids[2], ids[1], ids[0], listening.id};
    std::sort(preferredFirst.begin() + 2, preferredFirst.end());
    EXPECT_EQ(foundIds(service.apiFrom("127.0.0.2", "device/nearby/search", search, asking.token), 2),
              preferredFirst);

    // Announcements lapse after their lifetime (whole seconds: two, so that the first search comes
    // before the end of the first).
    ServiceProcess brief({"--nearby-lifetime", "2"});
    Device lapsing = brief.newDevice(), looking = brief.newDevice();
    for (const Device* d : {&lapsing, &looking})
        ASSERT_EQ(brief.apiFrom("127.0.0.2", "device/nearby/publish", network("", ""), d->token).status, 200);
    const auto found = [&] {
        return foundIds(brief.apiFrom("127.0.0.2", "device/nearby/search", network("", ""), looking.token));
    };
    EXPECT_EQ(found(), std::vector<std::string>{lapsing.id});
    EXPECT_TRUE(testing_support::eventually([&] { return found().empty(); }));
}

TEST(ServicePush, HeldPollsDeliverQueuedMessagesInOrderToTheirDeviceOnly) {
    ServiceProcess service({"--push-timeout", "12", "--threads", "1"});
    Device owner = service.newDevice("owner"), target = service.newDevice();
    EXPECT_EQ(service.pushPoll("").status, 401);
    EXPECT_EQ(service.pushPoll(forged(target.token)).status, 401);

    // Many held polls on one worker thread: the API still answers while they wait.
    std::vector<Device> bystanders(20);
    for (auto& b : bystanders)
        b = service.newDevice();
    std::vector<std::future<HttpResult>> held;
    for (const auto& b : bystanders)
        held.push_back(std::async(std::launch::async, [&] { return service.pushPoll(b.token); }));
    // A newer poll of the same device takes over; the older one ends empty at once.
    ASSERT_EQ(service.api("device/nearby/publish", Json::objectValue, target.token).status, 200);
    auto replaced = std::async(std::launch::async, [&] { return service.pushPoll(target.token); });
    // The nearby search tells when the first poll is held.
    ASSERT_TRUE(testing_support::eventually([&] {
        return service.api("device/nearby/search", Json::objectValue, owner.token)
            .json()["device"][0]["has_pushid"]
            .asBool();
    }));
    auto waiting = std::async(std::launch::async, [&] { return service.pushPoll(target.token); });
    ASSERT_EQ(replaced.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(replaced.get().json(), Json::Value(Json::objectValue));
    EXPECT_EQ(service.api("device/nearby/close", Json::objectValue, owner.token).status, 200);

    std::string first = createKey(service, owner), second = createKey(service, owner);
    for (const auto& key : {first, second}) {
        Json::Value push;
        push["target_device_id"] = target.id;
        ASSERT_EQ(service.api("key/push/" + key, push, owner.token).status, 200);
    }
    // The held poll wakes with the first message; the next poll takes the second at once.
    auto woken = waiting.get();
    ASSERT_EQ(woken.status, 200);
    EXPECT_EQ(woken.json()["akey"].asString(), first);
    EXPECT_EQ(woken.json()["profile_name"].asString(), "owner");
    EXPECT_EQ(service.pushPoll(target.token).json()["akey"].asString(), second);

    // Other devices got nothing: their polls end empty at the time-out.
    for (auto& f : held) {
        auto r = f.get();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.json(), Json::Value(Json::objectValue));
    }
}

// Every push opens an offer on the target's desktop: nobody can flood it.
TEST(ServicePush, PushesAreLimitedPerSenderAndPerTarget) {
    ServiceProcess service;
    Device target = service.newDevice(), quiet = service.newDevice();
    std::vector<Device> senders(3);
    for (auto& s : senders)
        s = service.newDevice();
    auto push = [&](const Device& from, const Device& to) {
        Json::Value body;
        body["target_device_id"] = to.id;
        return service.api("key/push/" + createKey(service, from), body, from.token).status;
    };
    // Ten offers a minute reach one target, whoever sends them.
    std::vector<long> statuses;
    for (int i = 0; i < 11; ++i)
        statuses.push_back(push(senders[static_cast<size_t>(i % 3)], target));
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 10);
    EXPECT_EQ(statuses.back(), 429);
    // Another target still gets its offers.
    EXPECT_EQ(push(senders[0], quiet), 200);
}
