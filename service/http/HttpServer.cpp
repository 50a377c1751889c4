/*
 * Accepts TLS clients and gives each admitted one a coroutine on its own strand. accept() takes a
 * socket, checks it against the count for its address and spawns serve(), which completes the
 * handshake and hands over to HttpConnection with a callback for the end. The constructor already
 * binds and listens; start() begins accepting and stop() closes just the acceptor. Running
 * coroutines and each Share hold State, so it can outlive HttpServer, and the config, handlers and
 * io_context it refers to must last as long.
 */
#include "http/HttpServer.h"

#include "common/Log.h"
#include "http/HttpConnection.h"
#include "http/TlsStream.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <limits>
#include <map>
#include <mutex>

namespace trivane::service {

namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Connection = HttpConnection<TlsStream>;
using asio::use_awaitable;

namespace {

constexpr auto kHandshakeTimeout = std::chrono::seconds(10);

// An IPv4 client that reaches an IPv6 socket shows up as a v4-mapped address; unwrapping it gives
// the dotted form, so it has one key in openByAddress either way.
std::string addressText(const tcp::endpoint& endpoint) {
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

} // namespace

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
    State(asio::io_context& io, const Config& c, Handlers& h)
        : io(io), config(c), handlers(h), tls(ssl::context::tls_server), acceptor(asio::make_strand(io)) {}

    asio::io_context& io;
    const Config& config;
    Handlers& handlers;
    ssl::context tls;
    tcp::acceptor acceptor;
    std::mutex countsLock;
    std::map<std::string, int> openByAddress; // connections open per client address

    // A connection's place among those of its address, given back when the connection is gone.
    struct Share {
        Share(std::shared_ptr<State> s, std::string a) : state(std::move(s)), address(std::move(a)) {}
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        std::shared_ptr<State> state;
        std::string address;
        ~Share() {
            // Erasing at zero keeps only addresses with open connections in the map. The guard
            // unlocks as this body ends, before the state member drops what may be the last
            // reference to the mutex's owner.
            std::lock_guard g(state->countsLock);
            if (auto it = state->openByAddress.find(address);
                it != state->openByAddress.end() && --it->second <= 0)
                state->openByAddress.erase(it);
        }
    };

    // Null when `address` holds all the connections it may.
    std::shared_ptr<Share> admit(const std::string& address) {
        std::lock_guard g(countsLock);
        // A new address starts at 0. With a limit of 2, the third connection finds 2 and gets
        // null, and the count stays as it was.
        int& open = openByAddress[address];
        if (open >= config.connectionsPerAddress)
            return nullptr;
        ++open;
        return std::make_shared<Share>(shared_from_this(), address);
    }

    asio::awaitable<void> accept() {
        auto self = shared_from_this();
        while (acceptor.is_open()) {
            tcp::socket socket(asio::make_strand(io));
            boost::system::error_code ec;
            co_await acceptor.async_accept(socket, asio::redirect_error(use_awaitable, ec));
            // stop() ends a pending accept with operation_aborted; the is_open() check covers a
            // close that came after a client was accepted but before this coroutine resumed.
            if (ec == asio::error::operation_aborted || !acceptor.is_open())
                break;
            if (ec)
                continue;
            // A response head and its body leave in separate writes: with Nagle's algorithm
            // the second would wait for the client's delayed acknowledgement of the first
            // (tens of milliseconds for every small file relayed or state request answered).
            socket.set_option(tcp::no_delay(true), ec);
            // One address may hold only its share of what the service can keep open.
            auto share = admit(addressText(socket.remote_endpoint(ec)));
            if (!share) {
                socket.close(ec);
                continue;
            }
            // Taken beforehand because argument order is unspecified: the move into serve() might
            // come before the executor is read from the socket.
            auto executor = socket.get_executor();
            asio::co_spawn(executor, self->serve(std::move(socket), std::move(share)), asio::detached);
        }
    }

    asio::awaitable<void> serve(tcp::socket socket, std::shared_ptr<Share> share) {
        auto self = shared_from_this(); // for the handshake; the connection then goes on alone
        boost::system::error_code ignored;
        auto connection = std::make_shared<Connection>(addressText(socket.remote_endpoint(ignored)), config,
                                                       handlers, std::move(socket), tls.native_handle());
        auto& lowest = beast::get_lowest_layer(connection->stream);
        try {
            // One deadline for the whole handshake, not one per read: the stream applies it to
            // each operation until it is set again.
            lowest.expires_after(kHandshakeTimeout);
            co_await connection->stream.handshake();
        } catch (const std::exception&) {
            lowest.socket().close(ignored); // a failed handshake simply closes
            co_return;
        }
        // The connection keeps its share until it is gone.
        connection->serve([share](const std::shared_ptr<Connection>& ended, bool inOrder) {
            boost::system::error_code ignored;
            // An orderly end sends close_notify first. The new coroutine gets its own shared_ptr,
            // since ended is only a reference and may not outlast this call.
            if (inOrder)
                asio::co_spawn(ended->stream.get_executor(), shutdown(std::shared_ptr(ended)),
                               asio::detached);
            else
                beast::get_lowest_layer(ended->stream).socket().close(ignored);
        });
    }

    static asio::awaitable<void> shutdown(std::shared_ptr<Connection> connection) {
        auto& lowest = beast::get_lowest_layer(connection->stream);
        try {
            lowest.expires_after(kHandshakeTimeout);
            co_await connection->stream.shutdown();
        } catch (const std::exception&) {
            // A failed shutdown simply closes.
        }
        boost::system::error_code ignored;
        lowest.socket().close(ignored);
    }
};

HttpServer::HttpServer(asio::io_context& io, const Config& config, const CertificateFiles& certificates,
                       Handlers& handlers)
    : state_(std::make_shared<State>(io, config, handlers)) {
    auto& tls = state_->tls;
    tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    // OpenSSL's record buffers go back while a connection waits (held requests, idle keep-alive).
    SSL_CTX_set_mode(tls.native_handle(), SSL_MODE_RELEASE_BUFFERS);
    // The chain goes in first, so that OpenSSL checks the key against its certificate and a
    // mismatched pair throws here, not at the first handshake.
    tls.use_certificate_chain_file(certificates.serverChain);
    tls.use_private_key_file(certificates.serverKeyFile, ssl::context::pem);

    tcp::endpoint endpoint(asio::ip::make_address(config.listenHost), config.listenPort);
    auto& acceptor = state_->acceptor;
    // The option counts only if set between open() and bind(); it lets a restarted service bind
    // while old connections linger in TIME_WAIT.
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
}

HttpServer::~HttpServer() = default;

uint16_t HttpServer::port() const {
    // Asks the socket, not the config: a listenPort of 0 yields the port the system picked.
    return state_->acceptor.local_endpoint().port();
}

void HttpServer::start() {
    asio::co_spawn(state_->acceptor.get_executor(), state_->accept(), asio::detached);
}

size_t HttpServer::openConnections() const {
    std::lock_guard g(state_->countsLock);
    size_t open = 0;
    for (const auto& [address, count] : state_->openByAddress)
        open += static_cast<size_t>(count);
    return open;
}

void HttpServer::stop() {
    // Returns before the close happens; the captured state keeps the acceptor alive until then,
    // even if the server object is gone. Open connections go on.
    asio::post(state_->acceptor.get_executor(), [state = state_] {
        boost::system::error_code ignored;
        state->acceptor.close(ignored);
    });
}

} // namespace trivane::service
