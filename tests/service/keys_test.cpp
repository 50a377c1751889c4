// Keys: shapes, lifetimes, collisions, ownership, push and the wrong-key limit.
#include "support/eventually.h"
#include "support/service_process.h"

#include <chrono>
#include <gtest/gtest.h>
#include <set>

using namespace servicetest;

namespace {

Json::Value keyRequest(bool async, bool secure, int timeout) {
    Json::Value body;
    body["secure"] = secure ? 1 : 0;
    body["timeout"] = timeout;
    body["async"] = async;
    Json::Value file;
    file["name"] = "a.txt";
    file["size"] = 10;
    body["file"].append(file);
    return body;
}

} // namespace

TEST(ServiceKeys, KeysHaveTheirShapeServerAndLifetime) {
    ServiceProcess service({"--direct-key-lifetime", "600", "--async-key-lifetime", "86400"});
    Device device = service.newDevice();
    struct Case {
        bool async, secure;
        int timeout;
        const char* alphabet;
        size_t length;
        int64_t lifetime;
    } cases[] = {
        {false, false, 600, "0123456789", 6, 600},
        {false, true, 600, "abcdefghjkmnpqrstuvwxyz23456789", 12, 600},
        {false, false, 99999, "0123456789", 6, 600}, // capped at the configured longest lifetime
        {true, false, 86400, "0123456789", 6, 86400},
        {true, true, 30, "abcdefghjkmnpqrstuvwxyz23456789", 12, 30},
    };
    for (const auto& c : cases) {
        auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
        auto r = service.api("key/create", keyRequest(c.async, c.secure, c.timeout), device.token);
        ASSERT_EQ(r.status, 200);
        Json::Value reply = r.json();
        EXPECT_TRUE(consistsOf(reply["key"].asString(), c.alphabet, c.length)) << reply["key"].asString();
        EXPECT_EQ(reply["server"].asString(), service.url("/transfer/"));
        EXPECT_NEAR(static_cast<double>(reply["expires_time"].asInt64() - before), c.lifetime, 2.0);
        EXPECT_EQ(reply.isMember("link"), c.async);
        if (c.async) {
            EXPECT_TRUE(isPrefixAndRandomPath(reply["link"].asString(), service.url("/k/")))
                << reply["link"].asString();
        }
        auto found = service.api("key/search/" + reply["key"].asString(), Json::objectValue, device.token);
        EXPECT_EQ(found.status, 200);
        EXPECT_EQ(found.json()["server"].asString(), service.url("/transfer/"));
    }
    EXPECT_EQ(service.api("key/create", keyRequest(false, false, 600), "").status, 401);
}

TEST(ServiceKeys, ExpiredKeysAreGone) {
    ServiceProcess service;
    Device device = service.newDevice();
    std::string key =
        service.api("key/create", keyRequest(false, false, 60), device.token).json()["key"].asString();
    EXPECT_EQ(service.api("key/search/" + key, Json::objectValue, device.token).status, 200);
    // Lifetimes count in whole seconds: ten seconds either side of the end leave a slow run room.
    service.moveClock(50);
    EXPECT_EQ(service.api("key/search/" + key, Json::objectValue, device.token).status, 200);
    service.moveClock(20);
    EXPECT_EQ(service.api("key/search/" + key, Json::objectValue, device.token).status, 404);
}

TEST(ServiceKeys, LiveKeysNeverCollide) {
    // One-digit keys: ten can live at once, the eleventh finds no free key.
    ServiceProcess service({"--plain-key-length", "1"});
    Device device = service.newDevice();
    std::set<std::string> keys;
    for (int i = 0; i < 10; ++i)
        keys.insert(
            service.api("key/create", keyRequest(false, false, 600), device.token).json()["key"].asString());
    EXPECT_EQ(keys.size(), 10u);
    EXPECT_EQ(service.api("key/create", keyRequest(false, false, 600), device.token).status, 503);
    // A deleted key is free again.
    ASSERT_EQ(service.api("key/delete/" + *keys.begin(), Json::objectValue, device.token).status, 200);
    EXPECT_EQ(service.api("key/create", keyRequest(false, false, 600), device.token).json()["key"].asString(),
              *keys.begin());
}

TEST(ServiceKeys, OnlyTheOwnerPushesOrDeletesAKey) {
    ServiceProcess service;
    Device owner = service.newDevice(), other = service.newDevice();
    std::string key =
        service.api("key/create", keyRequest(false, false, 600), owner.token).json()["key"].asString();

    Json::Value push;
    push["target_device_id"] = other.id;
    EXPECT_EQ(service.api("key/push/" + key, push, other.token).status, 403);
    auto pushed = service.api("key/push/" + key, push, owner.token);
    EXPECT_EQ(pushed.status, 200);
    EXPECT_EQ(pushed.json()["received_device_id"].asString(), other.id);
    push["target_device_id"] = "no-such-device";
    pushed = service.api("key/push/" + key, push, owner.token);
    EXPECT_EQ(pushed.status, 200);
    EXPECT_FALSE(pushed.json().isMember("received_device_id"));

    EXPECT_EQ(service.api("key/delete/" + key, Json::objectValue, other.token).status, 403);
    EXPECT_EQ(service.api("key/delete/" + key, Json::objectValue, owner.token).status, 200);
    EXPECT_EQ(service.api("key/delete/" + key, Json::objectValue, owner.token).status, 404);
    EXPECT_EQ(service.api("key/search/" + key, Json::objectValue, other.token).status, 404);
}

// Devices are free and addresses many: wrong keys are counted per network too, and all clients
// together meet a brake, so that a walk from any number of networks stays slow.
TEST(ServiceKeys, ANetworkSharesOneAllowanceAndTheServiceBrakesAWalk) {
    ServiceProcess service({"--key-guess-limit", "2", "--key-prefix-guess-limit", "3", "--key-miss-brake",
                            "8", "--key-guess-window", "20"});
    Device owner = service.newDevice();
    const std::string key =
        service.api("key/create", keyRequest(false, false, 600), owner.token).json()["key"].asString();
    const std::string wrong = key == "000000" ? "000001" : "000000";
    // A fresh device for every look-up, made before the window starts.
    std::vector<Device> devices;
    for (int i = 0; i < 13; ++i)
        devices.push_back(service.newDevice());
    auto search = [&](const std::string& source, const std::string& k) {
        const std::string token = devices.empty() ? owner.token : devices.back().token;
        if (!devices.empty())
            devices.pop_back();
        return service.apiFrom(source, "key/search/" + k, Json::objectValue, token).status;
    };
    // One /24: three misses from three addresses, then even a fresh address and device is held back.
    for (const char* source : {"127.0.5.1", "127.0.5.2", "127.0.5.3"})
        EXPECT_EQ(search(source, wrong), 404);
    EXPECT_EQ(search("127.0.5.9", key), 429);
    // Five more networks, one miss each, make eight misses in all: every look-up waits now.
    for (int network = 6; network <= 10; ++network)
        EXPECT_EQ(search("127.0." + std::to_string(network) + ".1", wrong), 404);
    EXPECT_EQ(search("127.0.11.1", key), 429);
    EXPECT_EQ(search("127.0.0.1", key), 429);
    // Refusals are not misses: once the window has passed the key is found again.
    EXPECT_TRUE(testing_support::eventually([&] { return search("127.0.12.1", key) == 200; },
                                            std::chrono::seconds(60)));
}

TEST(ServiceKeys, WrongGuessesAreLimitedPerDeviceAndAddress) {
    ServiceProcess service({"--key-guess-limit", "3", "--key-guess-window", "3"});
    Device owner = service.newDevice(), guesser = service.newDevice();
    std::string key =
        service.api("key/create", keyRequest(false, false, 600), owner.token).json()["key"].asString();
    std::string wrong = key == "000000" ? "000001" : "000000";

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(service.api("key/search/" + wrong, Json::objectValue, guesser.token).status, 404);
    // Over the limit even the right key is refused, also through state requests.
    EXPECT_EQ(service.api("key/search/" + key, Json::objectValue, guesser.token).status, 429);
    Json::Value state;
    state["key"] = key;
    state["state"] = "transfer";
    EXPECT_EQ(service.state(guesser, false, state).status, 429);
    // All test traffic shares one address, so the owner is held back too until the window passes.
    EXPECT_EQ(service.api("key/search/" + key, Json::objectValue, owner.token).status, 429);
    // Refusals are not misses: once the window has passed the guesser is let through again.
    EXPECT_TRUE(testing_support::eventually(
        [&] { return service.api("key/search/" + key, Json::objectValue, guesser.token).status == 200; }));
}
