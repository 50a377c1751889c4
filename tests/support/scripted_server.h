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
    bool hangUp = false;                // close the connection without any answer
};

inline ScriptedReply answer(int status, std::string body = {},
                            std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.delay = delay;
    return reply;
}

// The connection closed after the request, with no answer: a transport failure for the client.
inline ScriptedReply hangUp() {
    ScriptedReply reply;
    reply.hangUp = true;
    return reply;
}

class ScriptedServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    // Serves TLS with the test certificates (see test_certificates.h). Requests no
    // rule below answers go to `handler`; without one they get 404.
    explicit ScriptedServer(Handler handler = {});
    ~ScriptedServer();

    // Rules answer before the handler. A path ending in '*' is a prefix
    // ("/transfer/*" is every state request); a new rule for the same path
    // replaces the old one.
    //
    // Every request to `path` gets `reply`.
    void on(const std::string& path, ScriptedReply reply);
    void on(const std::string& path, Handler reply);
    // The requests to `path` get `turns` one after the other, then `after`.
    void inTurn(const std::string& path, std::vector<Handler> turns, Handler after);
    void inTurn(const std::string& path, std::vector<ScriptedReply> turns, ScriptedReply after);
    // The next `count` requests to `path` get `failure`, before any other rule.
    void failNext(const std::string& path, int count, ScriptedReply failure = answer(503));
    // Drops every rule; the handler answers everything again.
    void clearRules();
    // The key requests "/api/v1/key/create" and "/api/v1/key/search/<key>" answer
    // `key`, with this server's "transfer/" as its transfer server.
    void offerKey(const std::string& key);

    int port() const;
    std::string baseUrl() const; // "https://127.0.0.1:PORT/"
    std::vector<RecordedRequest> requests() const;
    // The requests to `path` (a trailing '*' a prefix), in order.
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    std::vector<std::string> paths() const;
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace testing_support
