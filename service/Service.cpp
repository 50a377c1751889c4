/*
 * Puts the service together, runs it and shuts it down. The constructor builds the context, the
 * handlers and the bound server; run() then works the io_context on several threads until drain()
 * stops it. The HTTP server asks streams() about a request and passes file data to handleStream()
 * and the rest to handle(). Both count their work in working_, which drain() watches so that
 * running requests can finish within a time limit. purgeLoop() clears expired records and idle
 * counters meanwhile.
 */
#include "Service.h"

#include "common/Json.h"
#include "common/Log.h"
#include "parse/Secrets.h"
#include "parse/TransferLimits.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <filesystem>
#include <malloc.h>
#include <thread>

namespace trivane::service {

namespace fs = std::filesystem;

namespace {

// Runs while context_ is being initialized, so the data folder exists, open to its owner alone,
// before the store is opened and the TLS files are placed under it.
Config prepared(Config config) {
    fs::create_directories(config.dataDir);
    fs::permissions(config.dataDir, fs::perms::owner_all, fs::perm_options::replace);
    return config;
}

std::vector<std::string> certificateNames(const Config& config) {
    std::vector<std::string> names{config.listenHost};
    for (const char* n : {"localhost", "127.0.0.1", "::1"})
        names.push_back(n);
    if (!config.publicAddress.empty()) {
        std::string host = config.publicAddress;
        // Strips the port: "[::1]:8443" gives "::1" and "host:8443" gives "host". A bare IPv6
        // address has several colons and is kept whole.
        if (host.front() == '[')
            host = host.substr(1, host.find(']') - 1);
        else if (std::count(host.begin(), host.end(), ':') == 1)
            host = host.substr(0, host.find(':'));
        names.push_back(host);
    }
    names.insert(names.end(), config.certificateNames.begin(), config.certificateNames.end());
    // Sorting starts at the second name to keep the listen host in front, where the wildcard test
    // below looks for it.
    std::sort(names.begin() + 1, names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.front() == "0.0.0.0" || names.front() == "::")
        names.erase(names.begin());
    return names;
}

// Splits "/a/b/c" into {"a", "b", "c"}.
std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 1;
    // A trailing slash adds an empty last part: "/k/x/" gives {"k", "x", ""} and so misses the
    // two-part route. "/" gives one empty part, an empty path none.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        out.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

} // namespace

// Counts a request for as long as the object lives, including when its handler throws. A copy
// would count down without having counted up, so copying is barred.
struct Service::Working {
    explicit Working(std::atomic<int>& count) : count(count) { ++count; }
    ~Working() { --count; }
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;
    std::atomic<int>& count;
};

Service::Service(Config config)
    : context_(prepared(config)),
      certificates_(ensureCertificates(context_.config.dataDir + "/tls", certificateNames(context_.config))),
      relay_(context_), storage_(context_), transfer_(context_, relay_, storage_), api_(context_) {
    addDeviceEndpoints(api_, context_);
    addKeyEndpoints(api_, context_, transfer_);
    addAccountEndpoints(api_, context_);
    addNearbyEndpoints(api_, context_);
    addMyDeviceEndpoints(api_, context_, transfer_);
    // Binds the port, which the addresses below may need, but accepts nothing until run(), so no
    // request sees them half set.
    server_ = std::make_unique<HttpServer>(io_, context_.config, certificates_, *this);
    const Config& c = context_.config;
    std::string host = c.listenHost.find(':') != std::string::npos ? "[" + c.listenHost + "]" : c.listenHost;
    if (c.publicAddress.empty())
        context_.publicAddress = host + ":" + std::to_string(port());
    else if (c.publicAddress.back() == ']' ||
             std::count(c.publicAddress.begin(), c.publicAddress.end(), ':') != 1)
        context_.publicAddress = c.publicAddress + ":" + std::to_string(port());
    else
        context_.publicAddress = c.publicAddress;
    context_.linkAddress = c.linkAddress.empty() ? context_.publicAddress : c.linkAddress;
    // Nodes sharing one database tell each other apart by the address they hand out.
    if (!c.database.empty() && !c.publicAddress.empty())
        context_.node = context_.publicAddress;
    context_.store->setNode(context_.node);
}

Service::~Service() = default;

void Service::run() {
    server_->start();
    asio::co_spawn(asio::make_strand(io_), purgeLoop(), asio::detached);
    asio::signal_set signals(io_, SIGINT, SIGTERM);
    // One wait takes one signal, so drain() starts once. The set stays registered until run()
    // returns, so a repeated signal does not kill the process mid-drain.
    signals.async_wait([this](const boost::system::error_code& error, int) {
        if (error)
            return;
        asio::co_spawn(asio::make_strand(io_), drain(), asio::detached);
    });
    logLine("serving at " + context_.publicAddress);
    // Connections catch their own errors; this is the last line, so one request never ends the process.
    auto work = [this] {
        for (;;) {
            try {
                // An exception leaves run() without stopping the io_context, so the thread can
                // enter it again. A normal return means it was stopped or ran out of work.
                io_.run();
                return;
            } catch (const std::exception& e) {
                logLine(std::string("worker caught an error: ") + e.what());
            } catch (...) {
                logLine("worker caught an unknown error");
            }
        }
    };
    std::vector<std::thread> threads;
    // The calling thread is a worker too: a setting of 4 starts three more, and 1 starts none.
    for (int i = 1; i < context_.config.threads; ++i)
        threads.emplace_back(work);
    work();
    for (auto& t : threads)
        t.join();
}

void Service::purgeOnce() {
    const int64_t now = unixNow();
    for (const auto& record : context_.store->takeExpiredKeys(now))
        transfer_.keyExpired(record);
    transfer_.purge();
    // A message is of no use once the longest-lived key it could name has expired.
    const auto longest = std::max(context_.config.directKeyLifetime, context_.config.asyncKeyLifetime);
    // The second argument is the cut-off for messages: with lifetimes of 10 and 100 it lies 100
    // before now.
    context_.store->purgeTransient(now, now - longest.count());
    hits_.purge(now);
    context_.guesses.prune();
    context_.passwordsByAddress.prune();
    context_.passwordsByAccount.prune();
    // Memory freed by ended transfers and connections goes back to the system, not just to malloc.
    ::malloc_trim(0);
}

asio::awaitable<void> Service::drain() {
    logLine("stopping: draining");
    // A closed listener fails the balancer's check, and its next connection goes elsewhere.
    server_->stop();
    context_.draining = true;
    const int sentBack = transfer_.drain();
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Set before the pause below, which therefore counts against the drain time.
    const auto deadline = std::chrono::steady_clock::now() + context_.config.drainTimeout;
    if (sentBack > 0) {
        // Their answers are written on their own connections' executors.
        timer.expires_after(std::chrono::milliseconds(250));
        co_await timer.async_wait(asio::use_awaitable);
    }
    // Requests still running at the deadline are cut off by the stop. Push polls are not in this
    // count, so an idle one does not hold up the shutdown.
    while (working_ > 0 && std::chrono::steady_clock::now() < deadline) {
        timer.expires_after(std::chrono::milliseconds(50));
        co_await timer.async_wait(asio::use_awaitable);
    }
    logLine("stopping");
    io_.stop();
}

asio::awaitable<void> Service::purgeLoop() {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        try {
            purgeOnce();
        } catch (const std::exception& e) {
            logLine(std::string("purge failed: ") + e.what());
        }
        // The wait stands outside the try block, so a failed purge is also followed by a full
        // interval and not by an immediate retry.
        timer.expires_after(context_.config.purgeInterval);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

asio::awaitable<Response> Service::pushPoll(const Request& request) {
    std::string auth = request.header("authorization");
    // The store is asked by the token's hash, not its text; 7 is the length of "Bearer ".
    auto who = auth.starts_with("Bearer ") ? context_.store->findToken(sha256Hex(auth.substr(7)), unixNow())
                                           : std::nullopt;
    if (!who)
        co_return errorReply(401, "unauthorized");
    auto message = co_await context_.pushes.next(who->deviceId, context_.config.pushTimeout, request.client);
    Response response = jsonReply(message.body);
    // An id of 0 means there is no delivery to report. Otherwise the hub learns after the write
    // whether it succeeded. Device and id are copied into the callback because this coroutine's
    // locals are gone by then.
    if (message.id != 0) {
        response.afterWrite = [this, device = who->deviceId, id = message.id](bool written) {
            context_.pushes.delivered(device, id, written);
        };
    }
    co_return response;
}

// Looks at method and prefix only. handleStream() checks the full shape and answers 404 to what
// does not fit, such as a PUT under "/files/".
bool Service::streams(const Request& head) {
    if (head.method != "PUT" && head.method != "GET")
        return false;
    return head.path.starts_with("/relay/") || head.path.starts_with("/store/") ||
           head.path.starts_with("/files/");
}

// Raises the configured limit for file lists but does not lower a larger one.
size_t Service::bodyLimit(const Request& head, size_t configured) {
    // A request that carries a file list may hold the largest list a transfer allows; only one
    // that names its sender, so that an anonymous client cannot make the service read that much.
    if (head.method == "POST" && carriesFileList(head.path) && !head.header("authorization").empty())
        return std::max(configured, kListBodyLimit);
    return configured;
}

asio::awaitable<Response> Service::handle(const Request& request) {
    try {
        // Answered before the Working counter below exists, because a poll may be held for the
        // whole push time-out.
        if (request.method == "POST" && request.path == "/push/v1/sub")
            co_return co_await pushPoll(request);
        const Working working(working_);
        if (request.path.starts_with("/api/v1/"))
            co_return api_.handle(request, request.path.substr(8));
        if (request.method == "POST" && request.path == AnalyticsHits::kPath)
            co_return hits_.collect(request);
        if (request.method == "POST" &&
            (request.path == "/transfer/send" || request.path == "/transfer/recv"))
            co_return co_await transfer_.handle(request, request.path == "/transfer/send");
        // An empty result means the path is not one of the helpers', and routing goes on.
        if (auto reply = webHelpers_.handle(request))
            co_return std::move(*reply);
        auto parts = segments(request.path);
        if (request.method == "GET" && parts.size() == 2 && parts[0] == "k")
            co_return storage_.page(parts[1]);
    } catch (const std::exception& e) {
        logLine(std::string("request failed: ") + e.what());
        co_return errorReply(500, "internal_error");
    }
    co_return errorReply(404, "not_found");
}

// Exceptions are not turned into a reply here, since the header may already be out; they reach the
// connection's coroutine, which closes the socket.
asio::awaitable<void> Service::handleStream(const Request& head, BodyReader& body, ResponseWriter& out) {
    const Working working(working_);
    auto parts = segments(head.path);
    if (head.method == "PUT" && parts.size() == 2 && parts[0] == "relay")
        co_return co_await relay_.put(parts[1], head, body, out);
    if (head.method == "GET" && parts.size() == 2 && parts[0] == "relay")
        co_return co_await relay_.get(parts[1], head, out);
    if (head.method == "PUT" && parts.size() == 3 && parts[0] == "store")
        co_return co_await storage_.put(parts[1], parts[2], head, body, out);
    // A fourth part is accepted but not passed on, so "/files/a/b/c" is served like "/files/a/b".
    if (head.method == "GET" && (parts.size() == 3 || parts.size() == 4) && parts[0] == "files")
        co_return co_await storage_.get(parts[1], parts[2], head, out);
    co_await out.writeWhole(textResponse(404, ""));
}

} // namespace trivane::service
