#include "channel/LocalServer.h"
#include "channel/PassiveHttp.h"
#include "support/channel_files.h"
#include "task/Hooks.h"
#include "task/Waits.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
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

// A connected socket from `source` (a loopback address) to the server; -1 on failure.
int connectFrom(const char* source, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server closes `fd` within `window` (reads return end of stream or a reset).
bool closedWithin(int fd, std::chrono::milliseconds window) {
    timeval wait{static_cast<time_t>(window.count() / 1000),
                 static_cast<suseconds_t>(window.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Anyone on the network can reach the server: one address gets only its share of the
// connections, and a connection that asks for nothing is soon dropped, so that a neighbour
// cannot hold every slot while a transfer waits for its peer.
TEST(ChannelServer, OneAddressGetsAShareOfTheConnectionsAndSilentOnesAreDropped) {
    LocalServer::setCandidatePorts({0});
    PassiveHttp::acquireServer();
    const auto port = static_cast<uint16_t>(PassiveHttp::listenPort());
    ASSERT_NE(port, 0);
    std::vector<int> held;
    for (int i = 0; i < 8; ++i)
        held.push_back(connectFrom("127.0.0.1", port));
    ASSERT_EQ(std::count(held.begin(), held.end(), -1), 0);
    const int extra = connectFrom("127.0.0.1", port);
    EXPECT_TRUE(closedWithin(extra, std::chrono::seconds(2))) << "a ninth connection from one address";

    const int other = connectFrom("127.0.0.2", port);
    const std::string request = "GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(other, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    char answer[12] = {};
    ASSERT_GT(::recv(other, answer, sizeof answer - 1, MSG_WAITALL), 0);
    EXPECT_EQ(std::string(answer), "HTTP/1.1 40") << "another address is still answered";

    // Silent connections end well before the serving timeout would end them.
    const auto began = std::chrono::steady_clock::now();
    for (int fd : held)
        EXPECT_TRUE(closedWithin(fd, std::chrono::seconds(9)));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(9));
    for (int fd : held)
        ::close(fd);
    for (int fd : {extra, other})
        ::close(fd);
    PassiveHttp::releaseServer();
    LocalServer::setCandidatePorts(LocalServer::defaultPorts);
}

} // namespace
