/*
 * Opens a blocking loopback connection, sends the request bytes unchanged and gathers the answer
 * until the peer closes or the deadline passes. A failed socket, connect or send gives an empty
 * string, which statusOf turns into 0.
 */
#include "support/http_raw_client.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_http {

std::string exchangeRaw(uint16_t port, const std::string& request, int timeoutMs) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        // The time limit covers only the reading, since it starts after the send. Polling in 20 ms
        // steps keeps a silent server from holding recv past the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            response.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    return response;
}

int statusOf(const std::string& response) {
    if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12)
        return 0;
    // "HTTP/1.1 404 Not Found" has its code at offset 9, giving 404; 12 characters are the least
    // that hold it.
    return std::stoi(response.substr(9, 3));
}

} // namespace testing_http
