// The HTTP shapes handlers see, free of the server's transport types.
#pragma once

// Boost 1.74's coroutine support needs <utility> first under GCC 12.
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trivane::service {

namespace asio = boost::asio;

class Signal;

// Whether the client of a request is still connected, for handlers that hold a request open.
// Used on the connection's own executor only.
class ClientWatch {
public:
    bool gone() const { return gone_; }
    // `signal` is notified when the client closes, or at once when it already has.
    void wakeOnClose(std::shared_ptr<Signal> signal);
    // `callback` runs when the client closes, or at once when it already has.
    void onClose(std::function<void()> callback);
    void closed();

private:
    bool gone_ = false;
    std::vector<std::function<void()>> onClose_;
};

struct Request {
    std::string method;
    std::string path;                           // without the query
    std::string query;                          // after "?", still encoded
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
    std::string remoteAddress;
    std::optional<uint64_t> contentLength;
    std::shared_ptr<ClientWatch> client; // set while a buffered request's handler runs

    bool clientGone() const { return client && client->gone(); }

    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

class LaterAnswer;

struct Response {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Told whether the response reached the connection; not called for streamed responses.
    std::function<void(bool written)> afterWrite;
    // Set when another request decides the answer: the connection then waits for it, and the
    // rest of this response is not used.
    std::shared_ptr<LaterAnswer> later;
};

// An answer that another request decides. The connection waits for it with nothing of the
// handler or the request kept alive, and no coroutine of the wait's own: thousands of state
// requests may wait for their peers at once.
class LaterAnswer {
public:
    using Done = std::function<void(Response)>;
    virtual ~LaterAnswer() = default;
    // Calls `done` once, on `executor` (the waiting connection's): with the answer, when it can no
    // longer come, or when `client` has left.
    virtual void whenReady(std::shared_ptr<ClientWatch> client, asio::any_io_executor executor,
                           Done done) = 0;
};

Response jsonResponse(int status, const std::string& jsonText);
Response textResponse(int status, const std::string& text);

// A request body read piece by piece.
class BodyReader {
public:
    virtual ~BodyReader() = default;
    // Fills up to `size` bytes; 0 at the end of the body. Throws on a broken connection.
    virtual asio::awaitable<size_t> read(char* data, size_t size) = 0;
    virtual bool done() const = 0;
};

// A response whose body is written piece by piece after its header.
class ResponseWriter {
public:
    virtual ~ResponseWriter() = default;
    virtual asio::awaitable<void> writeHeader(int status,
                                              const std::vector<std::pair<std::string, std::string>>& headers,
                                              uint64_t contentLength) = 0;
    virtual asio::awaitable<void> write(const char* data, size_t size) = 0;
    asio::awaitable<void> writeWhole(const Response& response);
};

} // namespace trivane::service
