/*
 * Runs a small HTTPS server inside the test process and answers from scripted rules. The
 * constructor loads the certificate, binds a loopback port and starts an accepting thread, which
 * hands each client to a thread of its own. That thread does the handshake, reads one request,
 * records it, picks a reply and writes it. Tests change rules and read records meanwhile, so one
 * mutex in the shared state guards rules, failures, records and the connection list. stop() ends
 * the accepting thread first and then waits for the connections; the destructor calls it before
 * freeing the TLS context.
 */
#include "support/scripted_server.h"

#include "support/test_certificates.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {
std::string lower(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can become.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool pathMatches(const std::string& pattern, const std::string& path) {
    if (!pattern.empty() && pattern.back() == '*')
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return path == pattern;
}
} // namespace

std::string RecordedRequest::header(const std::string& name) const {
    const std::string wanted = lower(name);
    for (const std::string& line : headers) {
        // Lines without a colon are passed over, and the name must match in full, not as a prefix.
        const size_t colon = line.find(':');
        if (colon != std::string::npos && lower(line.substr(0, colon)) == wanted) {
            size_t start = colon + 1;
            while (start < line.size() && line[start] == ' ')
                ++start;
            return line.substr(start);
        }
    }
    return {};
}

std::vector<std::string> RecordedRequest::headerNames() const {
    std::vector<std::string> names;
    for (const std::string& line : headers) {
        // For a line without a colon find() gives npos, so the whole line counts as the name.
        const std::string name = line.substr(0, line.find(':'));
        if (lower(name) != "host")
            names.push_back(name);
    }
    return names;
}

// Shared by the test's thread, the accepting thread and the connection threads. The handler,
// context, listener and port are set before the first thread starts and are read without the lock;
// the containers below need the mutex.
struct ScriptedServer::State {
    struct Rule {
        std::string path;
        std::vector<Handler> turns; // used up one per request
        Handler after;
        size_t used = 0;
    };
    struct Failure {
        std::string path;
        int left;
        ScriptedReply reply;
    };

    Handler handler;
    std::vector<Failure> failures;
    std::vector<Rule> rules;
    SSL_CTX* context = nullptr;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    mutable std::mutex mutex;
    std::condition_variable stopped;
    std::vector<RecordedRequest> requests;
    std::vector<std::thread> connections;

    void acceptLoop() {
        while (!stopping) {
            // The 50 ms limit lets the loop look at `stopping` again when no client comes, which
            // is what allows stop() to join this thread.
            pollfd waiting{listener, POLLIN, 0};
            if (poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = accept(listener, nullptr, nullptr);
            if (client < 0)
                continue;
            std::lock_guard lock(mutex);
            // The finished threads stay in this list until stop() joins them.
            connections.emplace_back([this, client] { serve(client); });
        }
    }

    // Owns the client descriptor. A failed handshake takes the same way out, without a recorded
    // request. SSL_free does not close a descriptor given through SSL_set_fd, hence the separate
    // close.
    void serve(int client) {
        SSL* tls = SSL_new(context);
        SSL_set_fd(tls, client);
        if (SSL_accept(tls) == 1)
            exchange(tls);
        SSL_shutdown(tls);
        SSL_free(tls);
        close(client);
    }

    void setRule(Rule rule) {
        std::lock_guard lock(mutex);
        for (Rule& existing : rules)
            if (existing.path == rule.path) {
                // Replacing the whole rule also sets its turn count back to 0 and keeps its place
                // in the list. Paths are compared as text here, so "/a*" and "/a" are two rules,
                // and the one added first wins where both match.
                existing = std::move(rule);
                return;
            }
        rules.push_back(std::move(rule));
    }

    // Looks in a fixed order: pending failures, then rules in the order they were added, then the
    // general handler, then 404.
    ScriptedReply answerFor(const RecordedRequest& request) {
        Handler chosen;
        {
            std::lock_guard lock(mutex);
            for (Failure& failure : failures)
                if (failure.left > 0 && pathMatches(failure.path, request.path)) {
                    // An entry that has reached 0 stays in the list but is passed over from then
                    // on.
                    --failure.left;
                    return failure.reply;
                }
            for (Rule& rule : rules)
                if (pathMatches(rule.path, request.path)) {
                    // With two turns, `used` goes 0, 1, 2: the first two requests take turns[0]
                    // and turns[1], later ones get `after`. The handler is copied so that it can
                    // run once the lock is gone, even if the rule is replaced meanwhile.
                    chosen = rule.used < rule.turns.size() ? rule.turns[rule.used++] : rule.after;
                    break;
                }
        }
        // Outside the lock: a reply may look at the server's requests.
        if (chosen)
            return chosen(request);
        return handler ? handler(request) : answer(404);
    }

    // Handles one request on an accepted connection. Returning early sends nothing; serve() then
    // closes the connection.
    void exchange(SSL* tls) {
        std::string data;
        char buffer[16384];
        size_t headerEnd;
        // Searches the gathered data afresh after each read, so a blank line split between two
        // reads is still found.
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const int n = SSL_read(tls, buffer, sizeof buffer);
            if (n <= 0)
                return;
            data.append(buffer, static_cast<size_t>(n));
        }
        RecordedRequest request;
        request.at = std::chrono::steady_clock::now();
        const std::string head = data.substr(0, headerEnd);
        size_t lineStart = 0;
        bool first = true;
        // The head holds no final line break, so its last line ends at head.size(); adding 2 then
        // moves lineStart past the end and stops the loop.
        while (lineStart <= head.size()) {
            size_t lineEnd = head.find("\r\n", lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = head.size();
            const std::string line = head.substr(lineStart, lineEnd - lineStart);
            if (first) {
                const size_t space = line.find(' ');
                request.method = line.substr(0, space);
                // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters
                // from 4 on.
                request.path = line.substr(space + 1, line.rfind(' ') - space - 1);
                first = false;
            } else if (!line.empty()) {
                request.headers.push_back(line);
            }
            lineStart = lineEnd + 2;
        }
        const std::string lengthText = request.header("Content-Length");
        const size_t length = lengthText.empty() ? 0 : std::stoul(lengthText);
        // The reads above may have taken in part of the body already; it starts after the 4
        // characters of the blank line.
        request.body = data.substr(headerEnd + 4);
        while (request.body.size() < length) {
            const int n = SSL_read(tls, buffer, sizeof buffer);
            // A client that stops before Content-Length bytes have come leaves no record and gets
            // no answer.
            if (n <= 0)
                return;
            request.body.append(buffer, static_cast<size_t>(n));
        }
        {
            // Recorded before the answer is chosen, so a handler finds the current request in
            // requests(), and so does a test that has just received its reply.
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        const ScriptedReply reply = answerFor(request);
        // Comes before the delay, so a reply with hangUp set closes at once whatever its delay is.
        if (reply.hangUp)
            return;
        if (reply.delay.count() > 0) {
            std::unique_lock lock(mutex);
            // The wait gives up the mutex while it sleeps, so other connections are still recorded
            // and answered during a long delay.
            stopped.wait_for(lock, reply.delay, [this] { return stopping.load(); });
            if (stopping)
                return;
        }
        std::string response =
            "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
        for (const std::string& header : reply.headers)
            response += header + "\r\n";
        response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        response += reply.body;
        SSL_write(tls, response.data(), static_cast<int>(response.size()));
    }
};

ScriptedServer::ScriptedServer(Handler handler) : state_(std::make_shared<State>()) {
    // A client that drops the connection must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    const TestCertificates& certificates = testCertificates();
    state_->handler = std::move(handler);
    state_->context = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(state_->context, certificates.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(state_->context, certificates.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("cannot load the test certificate");

    state_->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    if (bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(state_->listener, 64) != 0)
        throw std::runtime_error("cannot listen on loopback");
    socklen_t size = sizeof address;
    getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &size);
    state_->port = ntohs(address.sin_port);
    // Started last, when all that the loop reads is in place. The bare pointer is enough because
    // the destructor joins this thread before it lets go of the state.
    state_->acceptor = std::thread([state = state_.get()] { state->acceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
    stop();
    SSL_CTX_free(state_->context);
}

// A second call, such as the destructor's after a test's own, returns at once. The accepting
// thread is joined first, so no connection can be added while the list is emptied. The connections
// are joined without the lock because they may need it to finish, and the listener is closed once
// nobody polls it.
void ScriptedServer::stop() {
    if (state_->stopping.exchange(true))
        return;
    state_->stopped.notify_all();
    state_->acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(state_->mutex);
        connections.swap(state_->connections);
    }
    for (std::thread& connection : connections)
        connection.join();
    close(state_->listener);
}

void ScriptedServer::on(const std::string& path, ScriptedReply reply) {
    on(path, [reply](const RecordedRequest&) { return reply; });
}

void ScriptedServer::on(const std::string& path, Handler reply) {
    // With no turns the first request already gets `after`.
    state_->setRule({path, {}, std::move(reply)});
}

void ScriptedServer::inTurn(const std::string& path, std::vector<Handler> turns, Handler after) {
    state_->setRule({path, std::move(turns), std::move(after)});
}

void ScriptedServer::inTurn(const std::string& path, std::vector<ScriptedReply> turns, ScriptedReply after) {
    std::vector<Handler> handlers;
    for (ScriptedReply& turn : turns)
        handlers.push_back([turn](const RecordedRequest&) { return turn; });
    inTurn(path, std::move(handlers), [after](const RecordedRequest&) { return after; });
}

void ScriptedServer::failNext(const std::string& path, int count, ScriptedReply failure) {
    std::lock_guard lock(state_->mutex);
    // Entries add up: a second call for the same path takes effect once the first count is used
    // up.
    state_->failures.push_back({path, count, std::move(failure)});
}

void ScriptedServer::clearRules() {
    // The recorded requests are kept.
    std::lock_guard lock(state_->mutex);
    state_->failures.clear();
    state_->rules.clear();
}

void ScriptedServer::offerKey(const std::string& key) {
    const ScriptedReply reply =
        answer(200, R"({"key":")" + key + R"(","server":")" + baseUrl() + R"(transfer/"})");
    on("/api/v1/key/create", reply);
    on("/api/v1/key/search/" + key, reply);
}

int ScriptedServer::port() const {
    return state_->port;
}

std::string ScriptedServer::baseUrl() const {
    return "https://127.0.0.1:" + std::to_string(state_->port) + "/";
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy made under the lock; requests that come later do not show up in it.
    return state_->requests;
}

std::vector<RecordedRequest> ScriptedServer::requestsTo(const std::string& path) const {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : requests())
        if (pathMatches(path, request.path))
            found.push_back(request);
    return found;
}

std::vector<std::string> ScriptedServer::paths() const {
    std::vector<std::string> result;
    for (const RecordedRequest& request : requests())
        result.push_back(request.path);
    return result;
}

} // namespace testing_support
