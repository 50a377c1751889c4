// An HTTPS server on loopback for tests: it records every request as it came
// (request line, header lines in order, body) and answers from a handler. One
// thread per connection; each connection carries one exchange.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::string> headers; // "Name: value", in the order received
    std::string body;
    std::chrono::steady_clock::time_point at;

    // The value of the first header with this name (case-insensitive), or "".
    std::string header(const std::string& name) const;
    // Header names in order, without Host.
    std::vector<std::string> headerNames() const;
};

struct ScriptedReply {
    int status = 200;
    std::string body;
    std::vector<std::string> headers;   // extra "Name: value" lines
    std::chrono::milliseconds delay{0}; // wait before answering (cut short by stop())
};

inline ScriptedReply answer(int status, std::string body = {},
                            std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.delay = delay;
    return reply;
}

class ScriptedServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    // Serves TLS with the test certificates (see test_certificates.h).
    explicit ScriptedServer(Handler handler);
    ~ScriptedServer();

    int port() const;
    std::string baseUrl() const; // "https://127.0.0.1:PORT/"
    std::vector<RecordedRequest> requests() const;
    std::vector<std::string> paths() const;
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace testing_support
