// The transfer state server: held first request, pairing, modes, passes, relay and resume.
#include "support/service_process.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace servicetest;
using namespace std::chrono_literals;

namespace {

// Starts service processes and plays both ends of a transfer against their state server. A Side
// holds what one end reports, stateBody turns it into a request, and createKey must come first
// because each request names a key. The sender's first request stays open until a receiver joins,
// so meet posts the two ends concurrently and returns both answers. Most tests stop at those
// answers; the relay test also follows their URLs with PUT and GET and repeats the round until
// both ends report completion.
struct Side {
    Side(int port = 0, std::vector<std::string> black = {}, Json::Value list = Json::nullValue)
        : listenPort(port), blackList(std::move(black)), files(std::move(list)) {}
    int listenPort;
    std::vector<std::string> blackList;
    Json::Value files;
};

Json::Value stateBody(const std::string& key, const std::string& state, const Side& side = {}) {
    Json::Value body;
    body["key"] = key;
    body["state"] = state;
    body["network_type"] = "lan";
    body["listen_port"] = side.listenPort;
    // A null list leaves "file" out altogether, which is how a receiver with nothing to report yet
    // asks; an empty array would still be sent.
    if (!side.files.isNull())
        body["file"] = side.files;
    // Appending creates the array, so without entries the request has no "black_list" at all.
    for (const auto& entry : side.blackList)
        body["black_list"].append(entry);
    return body;
}

Json::Value fileList(std::initializer_list<std::pair<const char*, uint64_t>> files) {
    Json::Value list(Json::arrayValue);
    for (const auto& [name, size] : files) {
        Json::Value f;
        f["name"] = name;
        f["size"] = Json::UInt64(size);
        // One fixed time for all entries, which the first test expects back unchanged in the
        // answer.
        f["time"] = 1700000000;
        list.append(f);
    }
    return list;
}

// Makes a direct key, one with "async" off, whose sender has to meet a receiver. If the service
// refuses, the reply has no "key" and the result is an empty string; callers that expect a refusal
// to be possible check for that.
std::string createKey(const ServiceProcess& service, const Device& sender, const Json::Value& files,
                      int timeout = 600) {
    Json::Value body;
    body["secure"] = 0;
    body["timeout"] = timeout;
    body["async"] = false;
    body["file"] = files;
    return service.api("key/create", body, sender.token).json()["key"].asString();
}

// Both sides post at once (sender first); returns the sender's and the receiver's answers.
std::pair<Json::Value, Json::Value> meet(const ServiceProcess& service, const Device& sender,
                                         const Json::Value& sent, const Device& receiver,
                                         const Json::Value& received) {
    // The sender's call can block until the receiver posts, so it needs a thread of its own; made
    // on this thread it would keep the receiver's request from ever being sent. The captured
    // references stay valid because get() below waits for the thread.
    auto senderReply = std::async(std::launch::async, [&] { return service.state(sender, true, sent); });
    std::this_thread::sleep_for(50ms);
    auto receiverReply = service.state(receiver, false, received);
    auto s = senderReply.get();
    // Only the HTTP status is checked here. The "state" word is left to the callers, as some
    // rounds meet for "transfer" and the last relay round for "complete".
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(receiverReply.status, 200);
    return {s.json(), receiverReply.json()};
}

} // namespace

TEST(ServiceTransfer, SendersFirstRequestIsHeldUntilAReceiverJoins) {
    ServiceProcess service;
    Device sender = service.newDevice(), receiver = service.newDevice();
    Json::Value files = fileList({{"a.txt", 5}, {"dir/b.bin", 0}});
    std::string key = createKey(service, sender, files);

    auto held = std::async(std::launch::async, [&] {
        return service.state(sender, true, stateBody(key, "transfer", {8080, {}, files}));
    });
    // A timeout here means the request is still open after half a second, with no receiver yet.
    EXPECT_EQ(held.wait_for(500ms), std::future_status::timeout);
    auto r = service.state(receiver, false, stateBody(key, "transfer", {8000}));
    ASSERT_EQ(held.wait_for(5s), std::future_status::ready);
    Json::Value s = held.get().json(), v = r.json();

    EXPECT_EQ(s["state"].asString(), "transfer");
    EXPECT_EQ(v["state"].asString(), "transfer");
    EXPECT_EQ(s["peer_device_id"].asString(), receiver.id);
    EXPECT_EQ(v["peer_device_id"].asString(), sender.id);
    // Same machine, both with a local server: the receiver waits, the sender connects to it.
    EXPECT_FALSE(s["passive"].asBool());
    EXPECT_TRUE(v["passive"].asBool());
    ASSERT_EQ(s["file"].size(), 2u);
    // Both ends get the same list, URLs included, so they agree on where each file is exchanged.
    // The port in the URL is 8000, the one the passive receiver reported.
    EXPECT_EQ(s["file"], v["file"]);
    EXPECT_EQ(s["file"][1]["name"].asString(), "dir/b.bin");
    EXPECT_EQ(s["file"][0]["size"].asUInt64(), 5u);
    EXPECT_EQ(s["file"][0]["sent"].asUInt64(), 0u);
    EXPECT_EQ(s["file"][0]["time"].asInt(), 1700000000);
    EXPECT_TRUE(isPrefixAndRandomPath(s["file"][0]["url"].asString(), "http://127.0.0.1:8000/t/"))
        << s["file"][0]["url"].asString();
    EXPECT_NE(s["file"][0]["url"], s["file"][1]["url"]);

    // A second receiver cannot take over a direct key.
    Device third = service.newDevice();
    EXPECT_EQ(service.state(third, false, stateBody(key, "transfer")).json()["state"].asString(),
              "wrong_key");
}

// A state request's list is outside input: the session holds only the list the key was made with,
// whatever a sender's request carries.
TEST(ServiceTransfer, ASenderCannotSwapOrGrowTheKeysListInAStateRequest) {
    ServiceProcess service;
    Device sender = service.newDevice(), receiver = service.newDevice();
    const Json::Value files = fileList({{"a.txt", 5}});
    // Entries without name or size: none of them matches the key's file, so the answer must still
    // hold the one file with its size of 5.
    Json::Value grown(Json::arrayValue);
    for (int i = 0; i < 20000; ++i)
        grown.append(Json::objectValue);
    Json::Value renamed = fileList({{"other.txt", 5}});
    Json::Value changed = fileList({{"a.txt", 7}}); // the same file, grown since: its size is taken
    struct Case {
        const char* name;
        Json::Value reported;
        uint64_t size;
    } cases[] = {{"many empty entries", grown, 5}, {"another name", renamed, 5}, {"a new size", changed, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new key for each case, so that no case meets a session already paired by the one
        // before.
        const std::string key = createKey(service, sender, files);
        auto [s, v] = meet(service, sender, stateBody(key, "transfer", {8080, {}, c.reported}), receiver,
                           stateBody(key, "transfer", {8000}));
        ASSERT_EQ(v["file"].size(), 1u);
        EXPECT_EQ(v["file"][0]["name"].asString(), "a.txt");
        EXPECT_EQ(v["file"][0]["size"].asUInt64(), c.size);
    }
}

// Waiting requests cost the service memory until their peer comes: one device holds only a few.
TEST(ServiceTransfer, ADeviceHoldsOnlyItsShareOfWaitingRequests) {
    ServiceProcess service({"--held-requests-per-device", "2"});
    Device sender = service.newDevice(), other = service.newDevice();
    const Json::Value files = fileList({{"a.txt", 5}});
    // Creates a key that lives `lifetime` seconds and sends its sender's first request. No
    // receiver ever joins, so a request that is accepted returns only when its wait ends, with
    // "no_request".
    auto firstRequest = [&](const Device& device, int lifetime) {
        return service.state(
            device, true,
            stateBody(createKey(service, device, files, lifetime), "transfer", {8080, {}, files}));
    };
    std::vector<std::future<HttpResult>> held;
    for (int i = 0; i < 2; ++i)
        held.push_back(std::async(std::launch::async, [&] { return firstRequest(sender, 30); }));
    // Once both wait, a third is refused at once (until then it waits out its key's short life).
    std::this_thread::sleep_for(5s);
    HttpResult third;
    // Each early attempt costs about its key's one second. With the five seconds above, twenty
    // attempts come to roughly 25 seconds, still inside the 30 seconds for which the first two
    // requests wait; with longer probes those could lapse and free their places.
    for (int attempt = 0; attempt < 20 && third.status != 429; ++attempt)
        third = firstRequest(sender, 1);
    EXPECT_EQ(third.status, 429);
    EXPECT_EQ(third.json()["error"].asString(), "too_many_held_requests");
    // Another device is not held back by it.
    EXPECT_EQ(firstRequest(other, 1).json()["state"].asString(), "no_request");
    // Collected last, since these two return only once their 30-second keys have ended.
    for (auto& request : held)
        EXPECT_EQ(request.get().json()["state"].asString(), "no_request");
}

TEST(ServiceTransfer, RefusesUnknownKeysForeignSendersAndBadCredentials) {
    // The two limits lie far apart so that the elapsed time tells which one ended the wait. The
    // key asks for 600 seconds and a request may be held for 600, so an answer within 60 can only
    // come from the 5-second key lifetime.
    ServiceProcess service({"--direct-key-lifetime", "5", "--held-request-timeout", "600"});
    Device sender = service.newDevice(), other = service.newDevice();
    std::string key = createKey(service, sender, fileList({{"a", 1}}));
    EXPECT_EQ(service.state(other, false, stateBody("999999x", "transfer")).json()["state"].asString(),
              "wrong_key");
    // The device is known and its password right, but the key was made by another device, so it
    // may not act as its sender.
    EXPECT_EQ(service.state(other, true, stateBody(key, "transfer")).json()["state"].asString(), "wrong_key");
    // Same device id with a wrong password: this is refused with an HTTP status, whereas a wrong
    // key is reported as a state in the answer.
    Device forged = sender;
    forged.password = "x";
    EXPECT_EQ(service.state(forged, true, stateBody(key, "transfer")).status, 401);
    Json::Value listedAddress = stateBody(key, "transfer");
    listedAddress["device_ip"].append("10.0.0.1");
    EXPECT_EQ(service.state(sender, true, listedAddress).status, 400);
    // Nobody came while the key lived: the key's end, not the held-request time-out, ends the wait.
    auto start = std::chrono::steady_clock::now();
    // The refused requests above must have left the key usable: its own sender is still accepted
    // and waits, and gets "no_request" rather than "wrong_key".
    EXPECT_EQ(service.state(sender, true, stateBody(key, "transfer")).json()["state"].asString(),
              "no_request");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

TEST(ServiceTransfer, ModeFollowsConfigurationNetworksAndBlackLists) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        Side sender, receiver;
        // Names the passive side, the one that listens while the other connects to it; with
        // "relay" neither side is passive.
        const char* expected; // "receiver", "sender" or "relay"
    } cases[] = {
        {"auto", {}, {8080}, {8000}, "receiver"},
        {"receiver without a server", {}, {8080}, {0}, "sender"},
        {"neither has a server", {}, {0}, {0}, "relay"},
        {"sender black-lists the receiver", {}, {8080, {"127.0.0.1:8000"}}, {8000}, "relay"},
        {"receiver black-lists the sender's host", {}, {8080}, {8000, {"127.0.0.1"}}, "relay"},
        {"forced receiver passive", {"--mode", "receiver-passive"}, {8080}, {8000}, "receiver"},
        {"forced sender passive", {"--mode", "sender-passive"}, {8080}, {8000}, "sender"},
        {"forced relay", {"--mode", "relay"}, {8080}, {8000}, "relay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode is a command-line option, so every case needs a service process of its own.
        ServiceProcess service(c.options);
        Device sender = service.newDevice(), receiver = service.newDevice();
        std::string key = createKey(service, sender, fileList({{"f", 3}}));
        auto [s, r] = meet(service, sender, stateBody(key, "transfer", c.sender), receiver,
                           stateBody(key, "transfer", c.receiver));
        std::string expected = c.expected;
        EXPECT_EQ(s["passive"].asBool(), expected == "sender");
        EXPECT_EQ(r["passive"].asBool(), expected == "receiver");
        std::string url = s["file"][0]["url"].asString();
        EXPECT_EQ(url, r["file"][0]["url"].asString());
        int passivePort = (expected == "sender" ? c.sender : c.receiver).listenPort;
        std::string prefix = expected == "relay" ? "https://{SERVER_IP}/relay/"
                                                 : "http://127.0.0.1:" + std::to_string(passivePort) + "/t/";
        EXPECT_TRUE(isPrefixAndRandomPath(url, prefix)) << url;
    }
}

TEST(ServiceTransfer, RelayCarriesDataAndEachPassResumesWhereTheReceiverStands) {
    ServiceProcess service({"--mode", "relay", "--relay-buffer", "65536"});
    Device sender = service.newDevice(), receiver = service.newDevice();
    // 3145745 bytes, 48 times the relay buffer and 17 more, so the data cannot fit in the buffer
    // and does not end on a multiple of it.
    const std::string data = patternBytes(3 * 1024 * 1024 + 17);
    const uint64_t size = data.size();
    Json::Value files = fileList({{"big.bin", size}});
    std::string key = createKey(service, sender, files);
    // Relay URLs come with a placeholder for the host, which the client must replace with the
    // address it reached the service at.
    auto relayUrl = [&](const Json::Value& reply) {
        return replaceAll(reply["file"][0]["url"].asString(), "{SERVER_IP}",
                          "127.0.0.1:" + std::to_string(service.port()));
    };
    // The size a receiver reports is the number of bytes it already has, not the size of the whole
    // file; the service hands it back to both ends as "sent".
    auto receiverHolds = [&](uint64_t bytes) {
        Side side;
        side.files = fileList({{"big.bin", bytes}});
        return side;
    };

    // The second pass stands for a receiver cut off after a third of the file: 3145745 / 3 gives
    // 1048581 bytes held, leaving 2097164 to carry.
    struct Pass {
        uint64_t receiverHas; // reported before the pass; the first pass has no list yet
    } passes[] = {{0}, {size / 3}};
    for (size_t i = 0; i < std::size(passes); ++i) {
        Side receiving = i == 0 ? Side{} : receiverHolds(passes[i].receiverHas);
        auto [s, r] = meet(service, sender, stateBody(key, "transfer", {0, {}, files}), receiver,
                           stateBody(key, "transfer", receiving));
        ASSERT_EQ(s["state"].asString(), "transfer");
        uint64_t from = s["file"][0]["sent"].asUInt64();
        EXPECT_EQ(from, passes[i].receiverHas);
        EXPECT_EQ(r["file"][0]["sent"].asUInt64(), from);

        // With "Expect: 100-continue" the client offers its headers first and may wait for the
        // service's go-ahead before it sends the body.
        std::vector<std::string> putHeaders{"User-Agent: moravel/1.0", "Expect: 100-continue"},
            getHeaders{"User-Agent: moravel/1.0"};
        if (from > 0) {
            putHeaders.push_back("Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size) +
                                 "/" + std::to_string(size));
            // An open-ended range asks for everything from that offset on, which is why the
            // resumed pass answers 206 instead of 200.
            getHeaders.push_back("Range: bytes=" + std::to_string(from) + "-");
        }
        // Upload and download must run together: the body is far larger than the relay buffer, so
        // the PUT depends on the GET below to take the data away.
        auto put = std::async(std::launch::async, [&] {
            return service.request("PUT", relayUrl(s), data.substr(from), putHeaders);
        });
        auto got = service.request("GET", relayUrl(r), "", getHeaders);
        EXPECT_EQ(put.get().status, 200);
        EXPECT_EQ(got.status, from == 0 ? 200 : 206);
        EXPECT_TRUE(got.body == data.substr(from)) << "pass " << i << ": " << got.body.size() << " bytes";
        // A relay stream serves one transfer only.
        EXPECT_EQ(service.request("GET", relayUrl(r), "", {}).status, 404);
    }

    auto [s, r] = meet(service, sender, stateBody(key, "complete", {0, {}, files}), receiver,
                       stateBody(key, "complete", receiverHolds(size)));
    EXPECT_EQ(s["state"].asString(), "complete");
    EXPECT_EQ(r["state"].asString(), "complete");
    // Once both ends have reported completion the key is used up and can no longer be found.
    EXPECT_EQ(service.api("key/search/" + key, Json::objectValue, receiver.token).status, 404);
}

TEST(ServiceTransfer, CancelFromOneSideIsTheOthersAnswerAndAVanishedPeerFailsTheRound) {
    // A short hold, so that the round whose peer stays silent ends after about a second.
    ServiceProcess service({"--held-request-timeout", "1"});
    Device sender = service.newDevice(), receiver = service.newDevice();
    Json::Value files = fileList({{"f", 3}});
    for (const char* word : {"cancel", "fail"}) {
        SCOPED_TRACE(word);
        std::string key = createKey(service, sender, files);
        // Pairs the two devices first; the requests that follow belong to a later round of an
        // established session.
        meet(service, sender, stateBody(key, "transfer", {8080, {}, files}), receiver,
             stateBody(key, "transfer"));
        auto waiting = std::async(std::launch::async,
                                  [&] { return service.state(receiver, false, stateBody(key, "transfer")); });
        // Lets the receiver's request arrive and wait, yet stays well below the one-second hold,
        // after which the receiver would be answered without the sender's word.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(service.state(sender, true, stateBody(key, word)).json()["state"].asString(), word);
        EXPECT_EQ(waiting.get().json()["state"].asString(), word);
    }
    std::string key = createKey(service, sender, files);
    meet(service, sender, stateBody(key, "transfer", {8080, {}, files}), receiver,
         stateBody(key, "transfer"));
    // The sender says nothing more after pairing. A peer lost in this way gives "fail", while a
    // first request that nobody ever joined ends in "no_request".
    EXPECT_EQ(service.state(receiver, false, stateBody(key, "transfer")).json()["state"].asString(), "fail");
}

namespace {

// `count` files with names of `nameBytes` bytes, each with its size and time as a sender reports them.
Json::Value longList(size_t count, size_t nameBytes = 24) {
    Json::Value list(Json::arrayValue);
    for (size_t i = 0; i < count; ++i) {
        std::string name = "folder/sub/" + std::to_string(i);
        // Pads short names with x and never cuts longer ones: "folder/sub/7" has 12 bytes and gets
        // 12 more. The number stands before the padding, so names stay distinct.
        name.resize(std::max(nameBytes, name.size()), 'x');
        Json::Value f;
        f["name"] = name;
        f["size"] = Json::UInt64(4096);
        f["time"] = 1700000000;
        list.append(f);
    }
    return list;
}

} // namespace

// The list a key was made with is taken by every state request about it, up to the largest list
// the service accepts; a longer one is refused at key creation with both counts, before any key.
TEST(ServiceTransfer, AListTakenAtKeyCreationIsTakenByEveryStateRequest) {
    ServiceProcess service;
    Device sender = service.newDevice(), receiver = service.newDevice();
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the largest list outlasts the client's wait; the plain build takes it.
    const std::vector<size_t> counts{20000};
#else
    const std::vector<size_t> counts{20000, 100000};
#endif
    for (const size_t count : counts) {
        SCOPED_TRACE(count);
        const Json::Value files = longList(count);
        const std::string key = createKey(service, sender, files);
        ASSERT_FALSE(key.empty());
        // The receiver reports the full list as well, so the size limit on requests is tried from
        // both ends.
        auto [sent, received] = meet(service, sender, stateBody(key, "transfer", {8080, {}, files}), receiver,
                                     stateBody(key, "transfer", {0, {}, files}));
        EXPECT_EQ(sent["file"].size(), count);
        EXPECT_EQ(received["file"].size(), count);
    }

    Json::Value body;
    body["secure"] = 0;
    body["timeout"] = 600;
    body["async"] = false;
    // One file more than the maximum. Asking for names of one byte leaves them unpadded, at 12 to
    // 17 bytes, which keeps the body small so that the count is what gets it refused.
    body["file"] = longList(100001, 1);
    const auto refused = service.api("key/create", body, sender.token);
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.json()["error"], "too_many_files");
    EXPECT_EQ(refused.json()["files"], 100001);
    EXPECT_EQ(refused.json()["max_files"], 100000);
    EXPECT_FALSE(refused.json().isMember("key"));
}

// A side that failed before the other came (its list refused, the server out of reach) says
// "fail" once; the other side's next request ends with it at once instead of waiting.
TEST(ServiceTransfer, AFailureBeforeTheReceiverCameIsTheReceiversAnswer) {
    ServiceProcess service;
    Device sender = service.newDevice(), receiver = service.newDevice();
    const Json::Value files = fileList({{"f", 3}});
    const std::string key = createKey(service, sender, files);
    // The sender gets its own word back, and the session must remember it for a receiver that has
    // not asked yet.
    EXPECT_EQ(service.state(sender, true, stateBody(key, "fail")).json()["state"], "fail");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(service.state(receiver, false, stateBody(key, "transfer")).json()["state"], "fail");
    // The short time shows that the receiver was answered from the stored failure and not held to
    // wait for a sender.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A body of many tiny values is refused before it is parsed: parsed, each value costs a hundred
// bytes and more, so the largest body would cost the service gigabytes for a moment.
TEST(ServiceTransfer, BodiesOfManyTinyValuesAreRefusedUnparsed) {
    ServiceProcess service;
    Device sender = service.newDevice();
    // A real key and valid credentials, so that the 400 below can only be due to the body.
    const std::string key = createKey(service, sender, fileList({{"f", 3}}));
    std::string tiny = R"({"key":")" + key + R"(","state":"transfer","black_list":[)";
    // Two bytes for the first entry and three for each of the others make 2999999 bytes of text,
    // small to send but a million values once parsed.
    for (int i = 0; i < 1000000; ++i)
        tiny += i ? ",{}" : "{}";
    tiny += "]}";
    const auto reply = service.request("POST", service.url("/transfer/send"), tiny,
                                       {"Content-Type: application/json", basicAuth(sender)});
    EXPECT_EQ(reply.status, 400);
    EXPECT_FALSE(createKey(service, sender, fileList({{"f", 3}})).empty()) << "the service is still there";
}
