// Several service nodes on one PostgreSQL database: each key's transfer session lives on the node
// that created it, every node answers the API. Run by with-postgres.sh (service_cluster_nodes).
#include "support/service_process.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace servicetest;
using namespace std::chrono_literals;

namespace {

Json::Value stateBody(const std::string& key) {
    Json::Value body = fileStateBody(key, "transfer", oneFileList());
    body["network_type"] = "lan";
    body["listen_port"] = 8080;
    return body;
}

std::string transferUrl(const ServiceProcess& node) {
    return "https://127.0.0.1:" + std::to_string(node.port()) + "/transfer/";
}

} // namespace

TEST(ServiceNodes, AKeysSessionLivesOnTheNodeThatCreatedIt) {
    ServiceProcess a({"--public-address", "127.0.0.1"});
    ASSERT_FALSE(a.database().empty()) << "run under tests/service/with-postgres.sh";
    ServiceProcess b({"--public-address", "127.0.0.1", "--database", a.database(), "--key-guess-limit", "2"});
    Device sender = a.newDevice(), receiver = b.newDevice();

    Json::Value create;
    create["secure"] = 0;
    create["async"] = false;
    create["file"] = oneFileList();
    auto created = a.api("key/create", create, sender.token).json();
    const std::string key = created["key"].asString();
    EXPECT_EQ(created["server"].asString(), transferUrl(a));
    EXPECT_EQ(b.api("key/create", create, sender.token).json()["server"].asString(), transferUrl(b));

    // Found through the other node, which names the key's own.
    auto found = b.api("key/search/" + key, Json::Value(), receiver.token);
    ASSERT_EQ(found.status, 200);
    EXPECT_EQ(found.json()["server"].asString(), transferUrl(a));

    // A state request that reaches the wrong node learns nothing and costs no guess: past the
    // limit of two the key is still found.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.state(receiver, false, stateBody(key)).json()["state"].asString(), "wrong_key");
    EXPECT_EQ(b.api("key/search/" + key, Json::Value(), receiver.token).status, 200);

    // At its own node the two sides meet.
    auto held = std::async(std::launch::async, [&] { return a.state(sender, true, stateBody(key)); });
    std::this_thread::sleep_for(100ms);
    auto joined = a.state(receiver, false, stateBody(key));
    EXPECT_EQ(joined.status, 200);
    EXPECT_EQ(joined.json()["state"].asString(), "transfer");
    EXPECT_EQ(held.get().json()["state"].asString(), "transfer");
}

// A poll held on one node wakes when another node queues a message for its device.
TEST(ServiceNodes, APushMadeOnOneNodeWakesAPollHeldOnAnother) {
    ServiceProcess b({"--public-address", "127.0.0.1"});
    ASSERT_FALSE(b.database().empty()) << "run under tests/service/with-postgres.sh";
    ServiceProcess c({"--public-address", "127.0.0.1", "--database", b.database(), "--push-timeout", "20"});
    Device owner = b.newDevice("owner"), target = c.newDevice();
    Json::Value create;
    create["file"] = oneFileList();
    const std::string key = b.api("key/create", create, owner.token).json()["key"].asString();

    const auto started = std::chrono::steady_clock::now();
    auto held = std::async(std::launch::async, [&] { return c.pushPoll(target.token); });
    std::this_thread::sleep_for(300ms);
    Json::Value push;
    push["target_device_id"] = target.id;
    ASSERT_EQ(b.api("key/push/" + key, push, owner.token).status, 200);
    ASSERT_EQ(held.wait_for(10s), std::future_status::ready) << "the poll was not woken";
    auto woken = held.get();
    EXPECT_EQ(woken.json()["akey"].asString(), key);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// Three nodes give a guesser no more wrong keys than one.
TEST(ServiceNodes, WrongKeysSpreadOverNodesHitOneLimit) {
    ServiceProcess first({"--public-address", "127.0.0.1", "--key-guess-limit", "3"});
    ASSERT_FALSE(first.database().empty()) << "run under tests/service/with-postgres.sh";
    const std::vector<std::string> shared{"--public-address", "127.0.0.1",     "--key-guess-limit", "3",
                                          "--database",       first.database()};
    ServiceProcess second(shared), third(shared);
    Device guesser = first.newDevice();
    const ServiceProcess* nodes[] = {&first, &second, &third};
    for (const ServiceProcess* node : nodes)
        EXPECT_EQ(node->api("key/search/000000", Json::Value(), guesser.token).status, 404);
    for (const ServiceProcess* node : nodes)
        EXPECT_EQ(node->api("key/search/000001", Json::Value(), guesser.token).status, 429);
}

// Behind one link address for all nodes, any node follows a short link another made, and a stored
// upload's page sends the visitor on to the node holding its files.
TEST(ServiceNodes, AnyNodeAnswersTheWebLinksOfAnother) {
    const std::string shared = "127.0.0.1:9";
    ServiceProcess a({"--public-address", "127.0.0.1", "--link-address", shared});
    ASSERT_FALSE(a.database().empty()) << "run under tests/service/with-postgres.sh";
    ServiceProcess b({"--public-address", "127.0.0.1", "--link-address", shared, "--database", a.database()});
    Device owner = a.newDevice();
    Json::Value create;
    create["secure"] = 0;
    create["timeout"] = 86400;
    create["async"] = true;
    create["file"] = oneFileList();
    const auto created = a.api("key/create", create, owner.token);
    ASSERT_EQ(created.status, 200);
    const std::string link = created.json()["link"].asString();
    ASSERT_TRUE(link.starts_with("https://" + shared + "/k/")) << link;
    const std::string token = link.substr(link.rfind('/') + 1);

    // The page at the other node points at the owner's.
    const auto page = b.request("GET", b.url("/k/" + token), "", {});
    EXPECT_EQ(page.status, 302);
    EXPECT_EQ(page.headers.at("location"), "https://127.0.0.1:" + std::to_string(a.port()) + "/k/" + token);
    EXPECT_EQ(a.request("GET", a.url("/k/" + token), "", {}).status, 200);

    Json::Value longUrl;
    longUrl["longUrl"] = link;
    const auto shortened =
        b.request("POST", b.url("/shortener/v1/url"), jsonText(longUrl), {"Content-type: application/json"});
    ASSERT_EQ(shortened.status, 200) << shortened.body;
    const std::string shortUrl = shortened.json()["id"].asString();
    ASSERT_TRUE(shortUrl.starts_with("https://" + shared + "/s/")) << shortUrl;
    const std::string code = shortUrl.substr(shortUrl.rfind('/') + 1);
    // The same code from the other node, and followed there.
    EXPECT_EQ(
        a.request("POST", a.url("/shortener/v1/url"), jsonText(longUrl), {"Content-type: application/json"})
            .json()["id"]
            .asString(),
        shortUrl);
    const auto followed = a.request("GET", a.url("/s/" + code), "", {});
    EXPECT_EQ(followed.status, 302);
    EXPECT_EQ(followed.headers.at("location"), link);
}
