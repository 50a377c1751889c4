// A service asked to stop (SIGTERM) drains: it makes no more keys, sends waiting state requests
// back with an answer the client retries, and exits once nothing runs.
#include "support/service_process.h"

#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace servicetest;
using namespace std::chrono_literals;

namespace {

std::string newKey(const ServiceProcess& service, const Device& owner) {
    Json::Value create;
    create["secure"] = 0;
    create["async"] = false;
    create["file"] = oneFileList();
    return service.api("key/create", create, owner.token).json()["key"].asString();
}

Json::Value stateBody(const std::string& key) {
    Json::Value body = fileStateBody(key, "transfer", oneFileList());
    body["network_type"] = "lan";
    body["listen_port"] = 8080;
    return body;
}

} // namespace

TEST(Draining, WaitingStateRequestsAreSentBackToRetryAndTheServiceEnds) {
    // Held requests would otherwise wait two minutes; the drain must not wait for them.
    ServiceProcess service({"--held-request-timeout", "120", "--drain-timeout", "60"});
    Device sender = service.newDevice(), other = service.newDevice();
    const std::string key = newKey(service, sender), second = newKey(service, other);
    ASSERT_FALSE(key.empty());

    auto held = std::async(std::launch::async, [&] { return service.state(sender, true, stateBody(key)); });
    auto alsoHeld =
        std::async(std::launch::async, [&] { return service.state(other, true, stateBody(second)); });
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(held.wait_for(0s), std::future_status::timeout) << "the sender's request was not held";

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(service.pid(), SIGTERM), 0);
    for (auto* waiting : {&held, &alsoHeld}) {
        ASSERT_EQ(waiting->wait_for(10s), std::future_status::ready) << "a held request was not sent back";
        const HttpResult answer = waiting->get();
        // Neither 2xx nor 4xx: the client tries again instead of taking it as the transfer's end.
        EXPECT_EQ(answer.status, 503);
        EXPECT_EQ(answer.json()["error"].asString(), "draining");
    }
    // No new key once it drains: the listener is closed, or the answer says to retry.
    Json::Value create;
    create["secure"] = 0;
    create["async"] = false;
    create["file"] = oneFileList();
    const long late = service.api("key/create", create, sender.token).status;
    EXPECT_TRUE(late == 0 || late == 503) << late;

    EXPECT_EQ(service.stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 15s) << "the drain waited for nothing";
}
