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

TEST(ChannelServer, BusyPortsMoveItOnAndItRunsUntilTheLastUserReleasesIt) {
    // 8080 and 8000 are taken (by this test, or by someone else already).
    const int held8080 = holdPort(8080);
    const int held8000 = holdPort(8000);
    int expected = 0;
    for (uint16_t port : {8888, 8668, 3882}) {
        const int probe = holdPort(port);
        if (probe >= 0) {
            ::close(probe);
            expected = port;
            break;
        }
    }
    if (expected == 0)
        GTEST_SKIP() << "every fallback port is in use on this machine";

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
    for (int fd : {held8080, held8000})
        if (fd >= 0)
            ::close(fd);
}

TEST(ChannelServer, WithEveryPortTakenPassiveOperationsFailAtOnce) {
    const int held = holdPort(0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length);
    LocalServer::setCandidatePorts({ntohs(address.sin_port)});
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
    EXPECT_EQ(PassiveHttp::listenPort(), ntohs(address.sin_port));
    PassiveHttp::releaseServer();
    PassiveHttp::releaseServer();
    EXPECT_EQ(PassiveHttp::listenPort(), 0);
    LocalServer::setCandidatePorts(LocalServer::defaultPorts);
}

} // namespace
