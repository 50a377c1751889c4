/*
 * Accepts loopback connections on one background thread, reads a request from each, records it,
 * and sends back what the handler returns. The thread shares `seen` with the test under the mutex
 * and watches `stopping` in each wait, so the destructor can join it. Because connections are
 * served in turn, a stalled reply keeps later clients waiting until the server is destroyed.
 */
#include "support/http_test_server.h"

#include "support/free_port.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_http {

namespace {
// Waits in 50 ms steps so that a change of `stopping` is noticed without any traffic. A closed or
// failed connection also counts as readable; the recv that follows then reports it.
bool waitReadable(int fd, const std::atomic<bool>& stopping) {
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready > 0)
            return true;
        if (ready < 0)
            return false;
    }
    return false;
}

// send may take only part of the data, so the rest is offered again. An error ends the sending
// quietly, since a client may hang up early, and MSG_NOSIGNAL keeps that from raising SIGPIPE.
void sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
}

std::string lower(std::string text) {
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // For " 12 " the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}
} // namespace

Server::Server(Handler handler) : handler(std::move(handler)) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is still 0, so bind picks a free one and getsockname writes it back
    // for boundPort.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("test server cannot listen");
    boundPort = ntohs(address.sin_port);
    // The thread starts last, when the listener and port are set.
    thread = std::thread([this] { run(); });
}

Server::~Server() {
    stopping = true;
    // The join comes before the close so that run() never polls or accepts on a closed descriptor.
    thread.join();
    ::close(listener);
}

std::string Server::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(boundPort) + path;
}

std::vector<Request> Server::requests() {
    std::lock_guard lock(mutex);
    return seen;
}

void Server::run() {
    while (waitReadable(listener, stopping)) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serve(connection);
        ::close(connection);
    }
}

void Server::serve(int connection) {
    std::string data;
    char buffer[65536];
    size_t headerEnd;
    // The header may arrive in several pieces, and the last piece may already hold part of the
    // body. What follows the blank line stays in `data` as the start of the body.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (!waitReadable(connection, stopping))
            return;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        data.append(buffer, static_cast<size_t>(got));
    }
    Request request;
    const std::string head = data.substr(0, headerEnd);
    data.erase(0, headerEnd + 4);
    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const size_t space = requestLine.find(' ');
    request.method = requestLine.substr(0, space);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 6 - 3 - 1 = 2
    // characters from index 4, "/a".
    request.target = requestLine.substr(space + 1, requestLine.rfind(' ') - space - 1);
    // lineEnd is the line break before the next header, so each name starts two characters later.
    // The last header has no break after it and runs to the end of `head`. A repeated name keeps
    // its last value.
    while (lineEnd != std::string::npos) {
        const size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line =
            head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
            request.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
        lineEnd = next;
    }
    // A client that asked for this holds its body back until the interim answer arrives, so it has
    // to go out before the body is read.
    if (lower(request.header("expect")) == "100-continue")
        sendAll(connection, "HTTP/1.1 100 Continue\r\n\r\n", 25);
    const size_t length = request.has("content-length") ? std::stoull(request.header("content-length")) : 0;
    while (data.size() < length) {
        if (!waitReadable(connection, stopping))
            return;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        data.append(buffer, static_cast<size_t>(got));
    }
    request.body = data.substr(0, length);
    {
        // Recording comes before the handler and the reply, so a client that has its answer can
        // already find the request in requests(). The lock is released first, which lets the
        // handler call requests() itself.
        std::lock_guard lock(mutex);
        seen.push_back(request);
    }
    const Reply reply = handler(request);
    std::string head2 = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head2 += name + ": " + value + "\r\n";
    // The full body size is announced even when stallAfter cuts the body, so the client keeps
    // waiting for the rest. With a 100-byte body and stallAfter 10, it gets 10 bytes and then
    // silence.
    head2 += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    sendAll(connection, head2.data(), head2.size());
    const size_t bodyBytes = std::min(reply.stallAfter, reply.body.size());
    sendAll(connection, reply.body.data(), bodyBytes);
    if (bodyBytes < reply.body.size())
        while (!stopping)
            ::usleep(10000);
}

Reply serveContent(const std::string& content, const Request& request) {
    Reply reply;
    if (!request.has("range")) {
        reply.body = content;
        return reply;
    }
    const std::string range = request.header("range"); // "bytes=N-"
    // "bytes=4-" leaves "4-", and stoull stops at the dash, giving 4; ten bytes of content then
    // yield the last six. The start must not lie beyond the content, or substr throws.
    const size_t start = std::stoull(range.substr(6));
    reply.status = 206;
    reply.headers.push_back({"Content-Range", "bytes " + std::to_string(start) + "-" +
                                                  std::to_string(content.size()) + "/" +
                                                  std::to_string(content.size())});
    reply.body = content.substr(start);
    return reply;
}

uint16_t closedPort() {
    return test_support::freeLoopbackPort();
}

} // namespace testing_http
