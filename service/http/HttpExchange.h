// HTTP/1.1 on one established connection: requests read with size limits and time-outs, handed
// to the handlers, and their responses written. Generic over the byte stream, so that the same
// reading and routing runs over TLS in the server and over memory in the fuzz target.
//
// The stream's lowest layer offers expires_after/expires_at/expires_never and cancel() like
// beast::tcp_stream, and `waitReadable(lowest, token)` is found for it by argument lookup.
#pragma once

#include "common/Config.h"
#include "common/Log.h"
#include "http/Http.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace trivane::service {

class Handlers {
public:
    virtual ~Handlers() = default;
    // True when the handler reads the body itself (file data), false for small buffered bodies.
    virtual bool streams(const Request& head) = 0;
    // The largest buffered body of a request with this head; `configured` is the service's setting.
    virtual size_t bodyLimit(const Request& head, size_t configured) {
        (void)head;
        return configured;
    }
    virtual asio::awaitable<Response> handle(const Request& request) = 0;
    virtual asio::awaitable<void> handleStream(const Request& head, BodyReader& body,
                                               ResponseWriter& out) = 0;
};

namespace exchange {

namespace beast = boost::beast;
namespace http = beast::http;
using asio::use_awaitable;
using ErrorCode = boost::system::error_code;

// The request line and header fields; chunk lines and trailers are held to the same bound.
constexpr uint32_t kHeaderLimit = 16 * 1024;
constexpr size_t kBodyReadSize = 64 * 1024;
// A streamed body must bring this much per idle period, or the connection is dropped: restarting
// the time-out on every read would let a client hold a connection at a byte per period forever.
constexpr uint64_t kMinimumBodyBytesPerPeriod = 16 * 1024;

// Readability of a TCP connection, waited for without a read buffer.
template <class Token> auto waitReadable(beast::tcp_stream& lowest, Token&& token) {
    return lowest.socket().async_wait(asio::ip::tcp::socket::wait_read, std::forward<Token>(token));
}

template <class Fields>
Request headOf(const http::request_header<Fields>& header, const std::string& remote) {
    Request request;
    request.method = std::string(header.method_string());
    std::string target(header.target());
    request.path = target.substr(0, target.find('?'));
    request.query = target.size() > request.path.size() ? target.substr(request.path.size() + 1) : "";
    for (const auto& field : header) {
        std::string name(field.name_string());
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        request.headers[name] = std::string(field.value());
    }
    request.remoteAddress = remote;
    return request;
}

inline bool expectsContinue(const Request& head) {
    std::string expect = head.header("expect");
    for (auto& c : expect)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return expect == "100-continue";
}

// A client that asked to be told before it sends its body waits for this (curl for a second).
template <class Stream> asio::awaitable<void> sendContinue(Stream& stream) {
    http::response<http::empty_body> interim{http::status::continue_, 11};
    co_await http::async_write(stream, interim, use_awaitable);
}

// Feeds `parser` from the connection until it stops asking for more bytes. Beast's own reading lets
// a chunk line or a trailer grow without bound, and a trailer field past 64 KiB makes it throw from
// a completion handler, where no connection's error handling can catch it. Here parsing runs in
// the connection's coroutine and what the parser holds back is bounded like a header.
template <class Stream>
asio::awaitable<ErrorCode> readSome(Stream& stream, beast::flat_buffer& buffer,
                                    http::basic_parser<true>& parser) {
    parser.eager(true);
    for (;;) {
        if (buffer.size() > 0) {
            ErrorCode ec;
            buffer.consume(parser.put(buffer.data(), ec));
            if (ec != http::error::need_more)
                co_return ec;
            if (buffer.size() >= kHeaderLimit)
                co_return http::error::header_limit;
        }
        ErrorCode ec;
        const size_t n = co_await stream.async_read_some(
            buffer.prepare(beast::read_size(buffer, kBodyReadSize)), asio::redirect_error(use_awaitable, ec));
        buffer.commit(n);
        if (ec == asio::error::eof) {
            if (!parser.got_some())
                co_return http::error::end_of_stream;
            ec = {};
            parser.put_eof(ec);
            co_return ec;
        }
        if (ec)
            co_return ec;
    }
}

// Keeps a streamed body moving: the connection's deadline moves on only once a period has brought
// enough bytes.
class BodyPace {
public:
    explicit BodyPace(std::chrono::milliseconds period) : period_(period) {}

    template <class Lowest> void arm(Lowest& lowest) {
        if (!deadline_)
            restart();
        lowest.expires_at(*deadline_);
    }
    void received(size_t bytes) {
        bytes_ += bytes;
        if (bytes_ >= kMinimumBodyBytesPerPeriod)
            restart();
    }

private:
    void restart() {
        deadline_ = std::chrono::steady_clock::now() + period_;
        bytes_ = 0;
    }

    std::chrono::milliseconds period_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    uint64_t bytes_ = 0;
};

template <class Stream> class StreamBodyReader : public BodyReader {
public:
    StreamBodyReader(Stream& stream, beast::flat_buffer& buffer,
                     http::request_parser<http::buffer_body>& parser, std::chrono::milliseconds idle,
                     bool owesContinue)
        : stream_(stream), buffer_(buffer), parser_(parser), idle_(idle), pace_(idle),
          owesContinue_(owesContinue) {
        if (!parser_.chunked() && parser_.content_length())
            unparsedLeft_ = *parser_.content_length();
        // Beast reads at most the buffer's free capacity per call; a buffer left at the size of
        // the request head would take a chunked body a few hundred bytes per TLS read.
        buffer_.reserve(kBodyReadSize);
    }

    asio::awaitable<size_t> read(char* data, size_t size) override {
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
            pace_.arm(beast::get_lowest_layer(stream_));
            ErrorCode ec = co_await readSome(stream_, buffer_, parser_);
            if (ec == http::error::need_buffer)
                ec = {};
            if (ec)
                throw boost::system::system_error(ec);
            size_t got = size - parser_.get().body().size;
            pace_.received(got);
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
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size, *unparsedLeft_));
        if (want == 0)
            co_return 0;
        size_t got;
        if (buffer_.size() > 0) {
            got = asio::buffer_copy(asio::buffer(data, want), buffer_.data());
            buffer_.consume(got);
        } else {
            pace_.arm(beast::get_lowest_layer(stream_));
            got = co_await stream_.async_read_some(asio::buffer(data, want), use_awaitable);
            pace_.received(got);
        }
        *unparsedLeft_ -= got;
        co_return got;
    }

    Stream& stream_;
    beast::flat_buffer& buffer_;
    http::request_parser<http::buffer_body>& parser_;
    std::chrono::milliseconds idle_;
    BodyPace pace_;
    bool owesContinue_;
    std::optional<uint64_t> unparsedLeft_;
};

template <class Stream> class StreamResponseWriter : public ResponseWriter {
public:
    StreamResponseWriter(Stream& stream, std::chrono::milliseconds idle, bool keepAlive)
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
        http::response_serializer<http::empty_body> serializer(response);
        beast::get_lowest_layer(stream_).expires_after(idle_);
        co_await http::async_write_header(stream_, serializer, use_awaitable);
        headerWritten = true;
    }

    asio::awaitable<void> write(const char* data, size_t size) override {
        beast::get_lowest_layer(stream_).expires_after(idle_);
        co_await asio::async_write(stream_, asio::buffer(data, size), use_awaitable);
    }

    bool headerWritten = false;

private:
    Stream& stream_;
    std::chrono::milliseconds idle_;
    bool keepAlive_;
};

// The watch of one request's client, shared by the watch's callbacks and the exchange that ends it.
// Plain callbacks rather than a coroutine: thousands of held requests each have a watch.
struct WatchState {
    ClientWatch client;
    bool stopping = false;
    bool ended = false;
    std::function<void()> afterEnd; // runs once the watch is done with the stream and buffer
};

inline void endWatch(WatchState& state) {
    state.ended = true;
    if (auto after = std::exchange(state.afterEnd, nullptr))
        after();
}

// While a buffered request's handler runs, the connection waits for the client's next bytes: a
// close (or anything else that ends the read but new bytes) marks the client gone, so a held
// request can be dropped at once. Waiting for readability first keeps no read buffer meanwhile.
// The callbacks run on the connection's executor, like the exchange that starts and ends the watch,
// and keep `owner` (what holds the stream and buffer) until the watch ends.
template <class Stream>
void watchClient(Stream& stream, beast::flat_buffer& buffer, std::shared_ptr<WatchState> state,
                 std::shared_ptr<void> owner) {
    if constexpr (requires { stream.releaseIdleBuffers(); })
        stream.releaseIdleBuffers();
    if (buffer.size() == 0)
        buffer.shrink_to_fit();
    waitReadable(beast::get_lowest_layer(stream), [&stream, &buffer, state, owner](ErrorCode ec) {
        if (state->stopping)
            return endWatch(*state);
        if (ec) {
            state->client.closed();
            return endWatch(*state);
        }
        stream.async_read_some(buffer.prepare(beast::read_size(buffer, kBodyReadSize)),
                               [&buffer, state, owner](ErrorCode, size_t n) {
                                   buffer.commit(n);
                                   // Bytes mean the client is there: they are its next request's.
                                   if (n == 0 && !state->stopping)
                                       state->client.closed();
                                   endWatch(*state);
                               });
    });
}

// Ends the watch and waits until its callbacks have let go of the stream and buffer.
template <class Stream> asio::awaitable<void> stopWatch(Stream& stream, WatchState& watch) {
    watch.stopping = true;
    if (watch.ended)
        co_return;
    beast::get_lowest_layer(stream).cancel();
    // The watch by reference: GCC 12 destroys the captures of an initiation written inside a
    // co_await expression once too often.
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [&watch](auto handler) {
            // The handler moves only; the watch's callback must be copyable.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            watch.afterEnd = [shared] { (*shared)(); };
        },
        use_awaitable);
}

// A buffered request, read whole and ready for its handler; none when the exchange already ended
// (streamed, refused or broken), and then whether the connection goes on.
struct ReadRequest {
    std::unique_ptr<Request> request;
    bool keepAlive = false;
};

// Reads one request. A streamed one is handed to its handler here, so that the parsers and buffers
// it needs end with this call rather than live on while a buffered request waits for its answer.
template <class Stream>
asio::awaitable<ReadRequest> readRequest(Stream& stream, beast::flat_buffer& buffer,
                                         const std::string& remote, const Config& config,
                                         Handlers& handlers) {
    http::request_parser<http::empty_body> headParser;
    headParser.header_limit(kHeaderLimit);
    // Each route sets its own limit below. (An empty optional here would refuse every body.)
    headParser.body_limit(std::numeric_limits<uint64_t>::max());
    // One deadline for the whole head and, for buffered requests, the whole body.
    beast::get_lowest_layer(stream).expires_after(config.idleTimeout);
    ErrorCode ec;
    co_await http::async_read_header(stream, buffer, headParser, asio::redirect_error(use_awaitable, ec));
    if (ec)
        co_return ReadRequest{};
    Request head = headOf(headParser.get(), remote);
    if (auto length = headParser.content_length())
        head.contentLength = *length;
    const bool keepAlive = headParser.get().keep_alive();

    if (handlers.streams(head)) {
        http::request_parser<http::buffer_body> bodyParser(std::move(headParser));
        StreamBodyReader<Stream> reader(stream, buffer, bodyParser, config.idleTimeout,
                                        expectsContinue(head));
        StreamResponseWriter<Stream> writer(stream, config.idleTimeout, keepAlive);
        co_await handlers.handleStream(head, reader, writer);
        co_return ReadRequest{nullptr, writer.headerWritten && reader.done() && keepAlive};
    }

    const size_t bodyLimit = handlers.bodyLimit(head, config.maxRequestBody);
    const bool tooLarge = head.contentLength && *head.contentLength > bodyLimit;
    http::request_parser<http::string_body> parser(std::move(headParser));
    parser.body_limit(bodyLimit);
    if (!tooLarge && expectsContinue(head) && !parser.is_done())
        co_await sendContinue(stream);
    while (!tooLarge && !ec && !parser.is_done())
        ec = co_await readSome(stream, buffer, parser);
    if (tooLarge || ec == http::error::body_limit) {
        StreamResponseWriter<Stream> writer(stream, config.idleTimeout, false);
        co_await writer.writeWhole(textResponse(413, "request too large"));
        co_return ReadRequest{};
    }
    if (ec)
        co_return ReadRequest{};
    head.body = std::move(parser.get().body());
    co_return ReadRequest{std::make_unique<Request>(std::move(head)), keepAlive};
}

template <class Stream>
asio::awaitable<void> writeResponse(Stream& stream, Response& response, bool keepAlive,
                                    const Config& config) {
    http::response<http::string_body> out{static_cast<http::status>(response.status), 11};
    out.set(http::field::server, "trivane-service");
    out.set(http::field::content_type, response.contentType);
    for (const auto& [name, value] : response.headers)
        out.set(name, value);
    out.body() = std::move(response.body);
    out.keep_alive(keepAlive);
    out.prepare_payload();
    beast::get_lowest_layer(stream).expires_after(config.idleTimeout);
    co_await http::async_write(stream, out, use_awaitable);
}

// Writes a buffered request's response once its client watch has ended; false when the connection
// should close.
template <class Stream>
asio::awaitable<bool> writeAnswer(Stream& stream, Response& response, const ClientWatch& client,
                                  bool keepAlive, const Config& config) {
    // Told whether the response went out, also when the connection ends first.
    struct Outcome {
        std::function<void(bool)> report;
        bool written = false;
        ~Outcome() {
            if (report)
                report(written);
        }
    } outcome{std::move(response.afterWrite)};
    if (client.gone())
        co_return false;
    co_await writeResponse(stream, response, keepAlive, config);
    outcome.written = true;
    co_return keepAlive;
}

} // namespace exchange

} // namespace trivane::service
