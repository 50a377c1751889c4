// A plain HTTP/1.1 server on loopback for tests: one connection at a time,
// each answered by a handler and closed. Records every request it read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_http {

struct Request {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    std::string header(const std::string& lowerName) const {
        const auto found = headers.find(lowerName);
        return found == headers.end() ? std::string() : found->second;
    }
    bool has(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Send only this many body bytes, then hold the connection open until the
    // server is destroyed (a peer that stalls).
    size_t stallAfter = std::string::npos;
};

class Server {
public:
    using Handler = std::function<Reply(const Request&)>;
    explicit Server(Handler handler);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    uint16_t port() const { return boundPort; }
    std::string url(const std::string& path) const;
    std::vector<Request> requests();

private:
    void run();
    void serve(int connection);

    Handler handler;
    int listener = -1;
    uint16_t boundPort = 0;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<Request> seen;
    std::thread thread;
};

// Answers a GET from `content` the way the peers do: 206 from the Range start
// with "Content-Range: bytes S-T/T", 200 with everything when there is no Range.
Reply serveContent(const std::string& content, const Request& request);

// A loopback port that was just free: nothing listens on it, so connecting is refused.
uint16_t closedPort();

} // namespace testing_http
