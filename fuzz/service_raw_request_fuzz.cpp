// Feeds arbitrary bytes, as a client's connection would deliver them once TLS is undone, through the
// service's HTTP reading and routing: a whole service (in a temporary folder) answers them as it
// answers any connection. Nothing may escape the connection (an exception out of the event loop
// ends the process), every connection must end, and whatever is answered is HTTP.
#include "Require.h"
#include "Service.h"
#include "http/HttpConnection.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace rawfuzz {

namespace asio = boost::asio;
using ErrorCode = boost::system::error_code;

// A connection held in memory. Reads hand over at most one socket read's worth of the client's
// bytes, then the end of the stream; writes are kept.
class MemoryStream {
public:
    using executor_type = asio::any_io_executor;

    MemoryStream(executor_type executor, std::string_view input)
        : executor_(std::move(executor)), input_(input) {}

    executor_type get_executor() { return executor_; }

    template <class Buffers, class Token> auto async_read_some(const Buffers& buffers, Token&& token) {
        return asio::async_initiate<Token, void(ErrorCode, size_t)>(
            [this](auto handler, const Buffers& into) {
                ErrorCode ec;
                size_t n = 0;
                if (at_ == input_.size())
                    ec = asio::error::eof;
                else
                    n = asio::buffer_copy(into, asio::buffer(input_.substr(at_, kSocketRead)));
                at_ += n;
                complete(std::move(handler), ec, n);
            },
            token, buffers);
    }

    template <class Buffers, class Token> auto async_write_some(const Buffers& buffers, Token&& token) {
        return asio::async_initiate<Token, void(ErrorCode, size_t)>(
            [this](auto handler, const Buffers& from) {
                const size_t n = asio::buffer_size(from);
                const size_t old = output.size();
                output.resize(old + n);
                asio::buffer_copy(asio::buffer(output.data() + old, n), from);
                complete(std::move(handler), ErrorCode(), n);
            },
            token, buffers);
    }

    // The lowest layer's time-outs: nothing here waits for the client.
    template <class Time> void expires_after(Time) {}
    template <class Time> void expires_at(Time) {}
    void expires_never() {}
    void cancel() {}

    std::string output;

private:
    static constexpr size_t kSocketRead = 4096;

    template <class Handler> void complete(Handler handler, ErrorCode ec, size_t n) {
        asio::post(executor_, [handler = std::move(handler), ec, n]() mutable { handler(ec, n); });
    }

    executor_type executor_;
    std::string_view input_;
    size_t at_ = 0;
};

// The client's next bytes are always there at once (or its end).
template <class Token> auto waitReadable(MemoryStream& stream, Token&& token) {
    return asio::async_initiate<Token, void(ErrorCode)>(
        [&stream](auto handler) {
            asio::post(stream.get_executor(),
                       [handler = std::move(handler)]() mutable { handler(ErrorCode()); });
        },
        token);
}

struct Setup {
    trivane::service::Config config;
    std::unique_ptr<trivane::service::Service> service;

    Setup() {
        char folder[] = "/tmp/trivane-raw-fuzz-XXXXXX";
        fuzzcheck::require(::mkdtemp(folder) != nullptr);
        config.dataDir = folder;
        config.apiKeys = {"0123456789abcdef0123456789abcdef"};
        config.useRequestAddress = true;
        // Whatever waits does so briefly.
        config.heldRequestTimeout = std::chrono::seconds(1);
        config.pushTimeout = std::chrono::seconds(1);
        config.relayWait = std::chrono::seconds(1);
        config.idleTimeout = std::chrono::seconds(1);
        config.storageDir = config.dataDir + "/storage";
        service = std::make_unique<trivane::service::Service>(config);
    }
    ~Setup() {
        service.reset();
        std::error_code ignored;
        std::filesystem::remove_all(config.dataDir, ignored);
    }
};

} // namespace rawfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rawfuzz;
    static Setup setup;
    asio::io_context io;
    auto connection = std::make_shared<trivane::service::HttpConnection<MemoryStream>>(
        "127.0.0.1", setup.config, *setup.service, io.get_executor(),
        std::string_view(reinterpret_cast<const char*>(data), size));
    bool ended = false;
    connection->serve([&ended](const auto&, bool) { ended = true; });
    io.run();
    fuzzcheck::require(ended);
    fuzzcheck::require(connection->stream.output.empty() ||
                       connection->stream.output.starts_with("HTTP/1.1 "));
    return 0;
}
