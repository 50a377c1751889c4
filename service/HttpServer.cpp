/*
 * Accepts TLS connections and serves HTTP/1.1 requests on them. start() launches the accept loop,
 * which spawns serve() for a new socket; serve() does the handshake and repeats exchange() until
 * that returns false. exchange() parses the head alone first, so the handlers can choose between
 * streaming the body and getting it whole under a size limit. The read buffer belongs to the
 * connection, not to one exchange, as it may already hold bytes of the next request. The
 * io_context, config and handlers are held by reference and must outlive the shared State.
 */
#include "HttpServer.h"

#include "Log.h"
#include "TlsStream.h"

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

namespace trivane::service {

namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Stream = TlsStream;
using asio::use_awaitable;

namespace {

constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
constexpr uint32_t kHeaderLimit = 16 * 1024;
constexpr size_t kBodyReadSize = 64 * 1024;

std::string addressText(const tcp::endpoint& endpoint) {
    auto address = endpoint.address();
    // A dual-stack socket reports IPv4 clients as mapped IPv6 addresses; unwrapping gives the same
    // text an IPv4 listener would.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

template <class Fields>
Request headOf(const http::request_header<Fields>& header, const std::string& remote) {
    Request request;
    request.method = std::string(header.method_string());
    std::string target(header.target());
    // Without a '?' find() gives npos and the path is the whole target, so the size test below
    // leaves the query empty. "/k/a?x=1" gives "/k/a" and "x=1"; "/k/a?" gives an empty query.
    request.path = target.substr(0, target.find('?'));
    request.query = target.size() > request.path.size() ? target.substr(request.path.size() + 1) : "";
    for (const auto& field : header) {
        std::string name(field.name_string());
        // Header names ignore case, so they are stored in lower case. A repeated field keeps its
        // last value.
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        request.headers[name] = std::string(field.value());
    }
    request.remoteAddress = remote;
    return request;
}

bool expectsContinue(const Request& head) {
    std::string expect = head.header("expect");
    for (auto& c : expect)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return expect == "100-continue";
}

// A client that asked to be told before it sends its body waits for this (curl for a second).
asio::awaitable<void> sendContinue(Stream& stream) {
    http::response<http::empty_body> interim{http::status::continue_, 11};
    co_await http::async_write(stream, interim, use_awaitable);
}

// Hands out a streamed body in pieces, in one of two modes. With a Content-Length, unparsedLeft_
// is set and counts down to zero without the parser; otherwise it stays empty and the parser
// decodes the chunks. For a block of nonzero size, a result of 0 means the body has ended.
class BeastBodyReader : public BodyReader {
public:
    BeastBodyReader(Stream& stream, beast::flat_buffer& buffer,
                    http::request_parser<http::buffer_body>& parser, std::chrono::seconds idle,
                    bool owesContinue)
        : stream_(stream), buffer_(buffer), parser_(parser), idle_(idle), owesContinue_(owesContinue) {
        if (!parser_.chunked() && parser_.content_length())
            unparsedLeft_ = *parser_.content_length();
        // Beast reads at most the buffer's free capacity per call; a buffer left at the size of
        // the request head would take a chunked body a few hundred bytes per TLS read.
        buffer_.reserve(kBodyReadSize);
    }

    asio::awaitable<size_t> read(char* data, size_t size) override {
        // The interim reply waits for the first read, so a handler that refuses a request without
        // reading does not invite its body.
        if (owesContinue_ && !done()) {
            owesContinue_ = false;
            beast::get_lowest_layer(stream_).expires_after(idle_);
            co_await sendContinue(stream_);
        }
        if (unparsedLeft_)
            co_return co_await readCounted(data, size);
        while (!parser_.is_done()) {
            parser_.get().body().data = data;
            parser_.get().body().size = size;
            beast::get_lowest_layer(stream_).expires_after(idle_);
            boost::system::error_code ec;
            co_await http::async_read(stream_, buffer_, parser_, asio::redirect_error(use_awaitable, ec));
            // need_buffer only says that the caller's block is full, the normal end of one piece.
            if (ec == http::error::need_buffer)
                ec = {};
            if (ec)
                throw boost::system::system_error(ec);
            // The parser leaves in size the room it did not fill: 65536 offered and 65000 left
            // means 536 bytes arrived. If nothing arrived, the loop condition decides whether the
            // body has ended, because returning 0 would tell the caller so.
            size_t got = size - parser_.get().body().size;
            if (got > 0)
                co_return got;
        }
        co_return 0;
    }
    bool done() const override { return unparsedLeft_ ? *unparsedLeft_ == 0 : parser_.is_done(); }

private:
    // A body of known length needs no parsing: it goes straight from the connection into `data`,
    // after whatever of it came in with the head.
    asio::awaitable<size_t> readCounted(char* data, size_t size) {
        // The cap keeps this read off the bytes of a following request: with 1000 left and a block
        // of 65536, only 1000 are asked for.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size, *unparsedLeft_));
        if (want == 0)
            co_return 0;
        size_t got;
        if (buffer_.size() > 0) {
            // Copies the smaller of the two sizes. With 300 bytes buffered and 1000 wanted, this
            // call returns 300 and the next one reads the connection.
            got = asio::buffer_copy(asio::buffer(data, want), buffer_.data());
            buffer_.consume(got);
        } else {
            beast::get_lowest_layer(stream_).expires_after(idle_);
            got = co_await stream_.async_read_some(asio::buffer(data, want), use_awaitable);
        }
        *unparsedLeft_ -= got;
        co_return got;
    }

    Stream& stream_;
    beast::flat_buffer& buffer_;
    http::request_parser<http::buffer_body>& parser_;
    std::chrono::seconds idle_;
    bool owesContinue_;
    std::optional<uint64_t> unparsedLeft_;
};

// Sends a streamed reply: writeHeader() first, then write() for blocks that must add up to the
// announced length, or the client loses track of where the next reply starts.
class BeastResponseWriter : public ResponseWriter {
public:
    BeastResponseWriter(Stream& stream, std::chrono::seconds idle, bool keepAlive)
        : stream_(stream), idle_(idle), keepAlive_(keepAlive) {}

    asio::awaitable<void> writeHeader(int status,
                                      const std::vector<std::pair<std::string, std::string>>& headers,
                                      uint64_t contentLength) override {
        http::response<http::empty_body> response{static_cast<http::status>(status), 11};
        response.set(http::field::server, "trivane-service");
        for (const auto& [name, value] : headers)
            response.set(name, value);
        response.content_length(contentLength);
        response.keep_alive(keepAlive_);
        // The message type has an empty body, so only the header goes out here; the announced
        // length describes the bytes write() sends afterwards.
        http::response_serializer<http::empty_body> serializer(response);
        beast::get_lowest_layer(stream_).expires_after(idle_);
        co_await http::async_write_header(stream_, serializer, use_awaitable);
        headerWritten = true;
    }

    asio::awaitable<void> write(const char* data, size_t size) override {
        // The timer covers the whole block, not each partial write, so a block has to drain within
        // one idle period.
        beast::get_lowest_layer(stream_).expires_after(idle_);
        co_await asio::async_write(stream_, asio::buffer(data, size), use_awaitable);
    }

    bool headerWritten = false;

private:
    Stream& stream_;
    std::chrono::seconds idle_;
    bool keepAlive_;
};

} // namespace

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
    State(asio::io_context& io, const Config& c, Handlers& h)
        : io(io), config(c), handlers(h), tls(ssl::context::tls_server), acceptor(asio::make_strand(io)) {}

    asio::io_context& io;
    const Config& config;
    Handlers& handlers;
    ssl::context tls;
    // The acceptor has its own strand. accept() runs on it and stop() posts the close to it, so
    // the two do not touch the acceptor at once.
    tcp::acceptor acceptor;

    asio::awaitable<void> accept() {
        auto self = shared_from_this();
        while (acceptor.is_open()) {
            // A fresh strand per socket keeps one connection's work in sequence even when several
            // threads run the io_context.
            tcp::socket socket(asio::make_strand(io));
            boost::system::error_code ec;
            co_await acceptor.async_accept(socket, asio::redirect_error(use_awaitable, ec));
            if (ec == asio::error::operation_aborted || !acceptor.is_open())
                break;
            if (ec)
                continue;
            // Taken beforehand because arguments are evaluated in no fixed order and the other one
            // moves the socket.
            auto executor = socket.get_executor();
            asio::co_spawn(executor, self->serve(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        auto self = shared_from_this();
        boost::system::error_code ignored;
        // The client may be gone already. The error code keeps that from throwing outside the try
        // block, and the address is then just the unspecified one.
        std::string remote = addressText(socket.remote_endpoint(ignored));
        Stream stream(std::move(socket), tls.native_handle());
        try {
            beast::get_lowest_layer(stream).expires_after(kHandshakeTimeout);
            co_await stream.handshake();
            beast::flat_buffer buffer;
            while (co_await exchange(stream, buffer, remote)) {
            }
            // Closing gets the short handshake limit, so a silent peer cannot hold the coroutine
            // for the full idle time.
            beast::get_lowest_layer(stream).expires_after(kHandshakeTimeout);
            co_await stream.shutdown();
        } catch (const std::exception&) {
            // Broken, timed-out or refused connections simply close.
        }
        beast::get_lowest_layer(stream).socket().close(ignored);
    }

    // One request and its response; false when the connection should close.
    asio::awaitable<bool> exchange(Stream& stream, beast::flat_buffer& buffer, const std::string& remote) {
        // Parsed with no body type yet. The parser is converted below to the type that suits the
        // route, which Beast allows only while no body byte has been parsed.
        http::request_parser<http::empty_body> headParser;
        headParser.header_limit(kHeaderLimit);
        // Each route sets its own limit below. (An empty optional here would refuse every body.)
        headParser.body_limit(std::numeric_limits<uint64_t>::max());
        beast::get_lowest_layer(stream).expires_after(config.idleTimeout);
        boost::system::error_code ec;
        co_await http::async_read_header(stream, buffer, headParser, asio::redirect_error(use_awaitable, ec));
        if (ec)
            co_return false;
        Request head = headOf(headParser.get(), remote);
        if (auto length = headParser.content_length())
            head.contentLength = *length;
        const bool keepAlive = headParser.get().keep_alive();

        if (handlers.streams(head)) {
            http::request_parser<http::buffer_body> bodyParser(std::move(headParser));
            BeastBodyReader reader(stream, buffer, bodyParser, config.idleTimeout, expectsContinue(head));
            BeastResponseWriter writer(stream, config.idleTimeout, keepAlive);
            co_await handlers.handleStream(head, reader, writer);
            // The connection is reused only after a reply went out and the body was read to its
            // end; leftover body bytes would be taken for the next request's head.
            co_return writer.headerWritten&& reader.done() && keepAlive;
        }

        // A declared length over the limit is refused before the client is told to continue. A
        // chunked body declares none, so the parser's limit catches it during the read and reports
        // body_limit.
        const bool tooLarge = head.contentLength && *head.contentLength > config.maxRequestBody;
        http::request_parser<http::string_body> parser(std::move(headParser));
        parser.body_limit(config.maxRequestBody);
        if (!tooLarge && expectsContinue(head) && !parser.is_done())
            co_await sendContinue(stream);
        if (!tooLarge)
            co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        if (tooLarge || ec == http::error::body_limit) {
            // The rest of the body is still unread, so the reply announces a close whatever the
            // client asked for.
            BeastResponseWriter writer(stream, config.idleTimeout, false);
            co_await writer.writeWhole(textResponse(413, "request too large"));
            co_return false;
        }
        if (ec)
            co_return false;
        head.body = std::move(parser.get().body());
        // Held state requests may wait long for their peer.
        beast::get_lowest_layer(stream).expires_never();
        Response response = co_await handlers.handle(head);

        http::response<http::string_body> out{static_cast<http::status>(response.status), 11};
        out.set(http::field::server, "trivane-service");
        out.set(http::field::content_type, response.contentType);
        for (const auto& [name, value] : response.headers)
            out.set(name, value);
        out.body() = std::move(response.body);
        out.keep_alive(keepAlive);
        // Derives Content-Length from the body, so the body must be in place by now.
        out.prepare_payload();
        beast::get_lowest_layer(stream).expires_after(config.idleTimeout);
        co_await http::async_write(stream, out, use_awaitable);
        co_return keepAlive;
    }
};

// Loads the certificates and binds the port before returning, so a bad key file or a port in use
// throws here and port() works before start().
HttpServer::HttpServer(asio::io_context& io, const Config& config, const CertificateFiles& certificates,
                       Handlers& handlers)
    : state_(std::make_shared<State>(io, config, handlers)) {
    auto& tls = state_->tls;
    tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    tls.use_certificate_chain_file(certificates.serverChain);
    tls.use_private_key_file(certificates.serverKeyFile, ssl::context::pem);

    tcp::endpoint endpoint(asio::ip::make_address(config.listenHost), config.listenPort);
    auto& acceptor = state_->acceptor;
    acceptor.open(endpoint.protocol());
    // Has to precede bind(); it lets a restarted service take the port while old connections
    // linger in TIME_WAIT.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
}

HttpServer::~HttpServer() = default;

// Asks the socket, not the config, so a configured port of 0 gives the one the system chose.
uint16_t HttpServer::port() const {
    return state_->acceptor.local_endpoint().port();
}

void HttpServer::start() {
    asio::co_spawn(state_->acceptor.get_executor(), state_->accept(), asio::detached);
}

void HttpServer::stop() {
    // The captured pointer keeps State alive until the close has run. The pending accept then ends
    // with operation_aborted and the loop leaves, while open connections carry on.
    asio::post(state_->acceptor.get_executor(), [state = state_] {
        boost::system::error_code ignored;
        state->acceptor.close(ignored);
    });
}

} // namespace trivane::service
