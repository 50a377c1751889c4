/*
 * Holds the shared local server from SetUp() to TearDown() and builds URLs from the port it got.
 * The candidate ports must be set before the server is acquired, and the port is read after that.
 */
#include "support/channel_local_server.h"

#include "channel/LocalServer.h"
#include "channel/PassiveHttp.h"

#include <chrono>
#include <thread>

namespace channel_testing {

void LocalServerTest::SetUp() {
    // Any free port: tests must not depend on the fixed ones being free.
    Moravel::LocalServer::setCandidatePorts({0});
    Moravel::PassiveHttp::acquireServer();
    port = static_cast<uint16_t>(Moravel::PassiveHttp::listenPort());
    ASSERT_NE(port, 0);
}

void LocalServerTest::TearDown() {
    // The server is released before the default ports return for later tests in this process.
    Moravel::PassiveHttp::releaseServer();
    Moravel::LocalServer::setCandidatePorts(Moravel::LocalServer::defaultPorts);
}

bool LocalServerTest::waitRegistered(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Looks every 2 ms, for about 5 seconds at most.
    while (!Moravel::LocalServer::registered(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string LocalServerTest::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

} // namespace channel_testing
