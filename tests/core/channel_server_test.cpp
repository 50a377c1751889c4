#include "channel/LocalServer.h"
#include "channel/PassiveHttp.h"
#include "support/channel_files.h"
#include "task/Hooks.h"
#include "task/Waits.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Moravel::LocalServer;
using Moravel::PassiveHttp;

// Listens on `port` of every interface, as the server would; -1 when it is taken.
int holdPort(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        Moravel::setLogHandlers([this](int, const char* text) { lines.push_back(text); }, nullptr);
    }
    ~LogCapture() { Moravel::setLogHandlers(nullptr, nullptr); }
    std::string takeLast() {
        std::string last = lines.empty() ? "" : lines.back();
        lines.clear();
        return last;
    }
};

uint16_t portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

TEST(ChannelServer, BusyPortsMoveItOnAndItRunsUntilTheLastUserReleasesIt) {
    // Ports of its own, so that other programs on the machine cannot take the free one meanwhile.
    const int firstBusy = holdPort(0);
    const int secondBusy = holdPort(0);
    const int spare = holdPort(0);
    ASSERT_GE(firstBusy, 0);
    ASSERT_GE(secondBusy, 0);
    ASSERT_GE(spare, 0);
    const uint16_t expected = portOf(spare);
    ::close(spare);
    LocalServer::setCandidatePorts({portOf(firstBusy), portOf(secondBusy), expected});

    LogCapture log;
    PassiveHttp::acquireServer();
    EXPECT_EQ(PassiveHttp::listenPort(), expected);
    EXPECT_EQ(log.takeLast(), "Listen port: " + std::to_string(expected) + "\n");
    PassiveHttp::acquireServer();
    EXPECT_EQ(log.takeLast(), "daemon is running\n");
    PassiveHttp::releaseServer();
    EXPECT_EQ(log.takeLast(), "daemon is running\n");
    EXPECT_EQ(PassiveHttp::listenPort(), expected);
    PassiveHttp::releaseServer();
    EXPECT_EQ(log.takeLast(), "Stop daemon\n");
    EXPECT_EQ(PassiveHttp::listenPort(), 0);
    PassiveHttp::releaseServer();
    EXPECT_EQ(log.takeLast(), "daemon is not running\n");
    for (int fd : {firstBusy, secondBusy})
        ::close(fd);
    LocalServer::setCandidatePorts(LocalServer::defaultPorts);
}

TEST(ChannelServer, WithEveryPortTakenPassiveOperationsFailAtOnce) {
    const int held = holdPort(0);
    const uint16_t port = portOf(held);
    LocalServer::setCandidatePorts({port});
    PassiveHttp::acquireServer();
    EXPECT_EQ(PassiveHttp::listenPort(), 0);

    channel_testing::TempDir dir;
    PassiveHttp channel;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(channel.receiveFile("http://127.0.0.1:1/k", dir.widePath("f"), 0));
    EXPECT_LT(std::chrono::steady_clock::now() - began, Moravel::waits().peerSilenceThreshold)
        << "without waiting for a peer";

    // A later acquire tries again and starts it once a port is free.
    ::close(held);
    PassiveHttp::acquireServer();
    EXPECT_EQ(PassiveHttp::listenPort(), port);
    PassiveHttp::releaseServer();
    PassiveHttp::releaseServer();
    EXPECT_EQ(PassiveHttp::listenPort(), 0);
    LocalServer::setCandidatePorts(LocalServer::defaultPorts);
}

} // namespace
