// One client's connection, serving its HTTP/1.1 requests in turn. Generic over the byte stream,
// like the exchange it runs.
//
// The connection lives on the heap and is kept by what it waits on: a coroutine while a request is
// read, handled or answered, but only its client watch and the completion of a later answer while
// a request waits for another request to decide its answer. Thousands of state requests wait for
// their peers at once; each then costs this object and its stream, not a stack of coroutine frames.
#pragma once

#include "http/HttpExchange.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace trivane::service {

template <class Stream> class HttpConnection : public std::enable_shared_from_this<HttpConnection<Stream>> {
public:
    // Told once the last request is served: whether the connection ended in order (the client
    // closed between requests or asked to close) rather than by an error.
    using Ended = std::function<void(const std::shared_ptr<HttpConnection>& connection, bool inOrder)>;

    template <class... StreamArguments>
    HttpConnection(std::string remote, const Config& config, Handlers& handlers,
                   StreamArguments&&... streamArguments)
        : stream(std::forward<StreamArguments>(streamArguments)...), remote_(std::move(remote)),
          config_(config), handlers_(handlers) {}

    Stream stream;

    // Serves requests until the connection ends. Whatever goes wrong with it ends it alone.
    void serve(Ended ended) {
        ended_ = std::move(ended);
        resume();
    }

private:
    using WatchState = exchange::WatchState;

    void resume() {
        auto self = this->shared_from_this();
        asio::co_spawn(stream.get_executor(), run(std::move(self)), asio::detached);
    }

    static asio::awaitable<void> run(std::shared_ptr<HttpConnection> self) {
        if (const auto inOrder = co_await self->serveTurns())
            self->ended_(self, *inOrder);
    }

    // Answers a waiting request and reads and answers the ones after it: none when a request now
    // waits for its answer, else whether the connection ended in order.
    asio::awaitable<std::optional<bool>> serveTurns() {
        try {
            if (auto watch = std::exchange(parkedWatch_, nullptr)) {
                auto answer = std::move(answer_);
                if (!co_await exchange::writeAnswer(stream, *answer, watch->client, parkedKeepAlive_,
                                                    config_))
                    co_return true;
            }
            for (;;) {
                auto read = co_await exchange::readRequest(stream, buffer_, remote_, config_, handlers_);
                if (!read.request) {
                    if (read.keepAlive)
                        continue;
                    co_return true;
                }
                const auto goOn = co_await answer(std::move(read.request), read.keepAlive);
                if (!goOn)
                    co_return std::nullopt;
                if (!*goOn)
                    co_return true;
            }
        } catch (const boost::system::system_error&) {
            // Broken, timed-out or refused connections simply close.
        } catch (const std::exception& e) {
            logLine(std::string("connection closed after an error: ") + e.what());
        } catch (...) {
            logLine("connection closed after an unknown error");
        }
        co_return false;
    }

    // Hands a buffered request to its handler while its client is watched, and writes the answer:
    // whether the connection goes on, or none when another request decides the answer.
    asio::awaitable<std::optional<bool>> answer(std::unique_ptr<Request> request, bool keepAlive) {
        // Held state requests may wait long for their peer; the watch notices a client that leaves.
        boost::beast::get_lowest_layer(stream).expires_never();
        auto watch = std::make_shared<WatchState>();
        std::shared_ptr<ClientWatch> client(watch, &watch->client);
        request->client = client;
        exchange::watchClient(stream, buffer_, watch, this->shared_from_this());
        std::optional<Response> response;
        std::exception_ptr failure;
        try {
            response = co_await handlers_.handle(*request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure && response->later) {
            park(std::exchange(response->later, nullptr), std::move(watch), std::move(client), keepAlive);
            co_return std::nullopt;
        }
        // The watch uses this connection's stream and buffer: it ends before anything else does.
        co_await exchange::stopWatch(stream, *watch);
        if (failure)
            std::rethrow_exception(failure);
        co_return co_await exchange::writeAnswer(stream, *response, watch->client, keepAlive, config_);
    }

    // Leaves the answer to `later` with no coroutine running: the exchange resumes once the
    // answer is here and the watch has let go of the stream.
    void park(std::shared_ptr<LaterAnswer> later, std::shared_ptr<WatchState> watch,
              std::shared_ptr<ClientWatch> client, bool keepAlive) {
        parkedWatch_ = watch;
        parkedKeepAlive_ = keepAlive;
        // Runs inside the watch's callback, which keeps this connection.
        watch->afterEnd = [this] {
            if (answer_)
                resume();
        };
        later->whenReady(
            std::move(client), stream.get_executor(),
            [self = this->shared_from_this()](Response response) { self->answered(std::move(response)); });
    }

    void answered(Response response) {
        answer_ = std::make_unique<Response>(std::move(response));
        parkedWatch_->stopping = true;
        if (parkedWatch_->ended)
            return resume();
        boost::beast::get_lowest_layer(stream).cancel(); // the watch ends and then resumes the exchange
    }

    std::string remote_;
    const Config& config_;
    Handlers& handlers_;
    Ended ended_;
    boost::beast::flat_buffer buffer_;
    // While a request waits for its answer, and then the answer until it is written.
    std::shared_ptr<WatchState> parkedWatch_;
    bool parkedKeepAlive_ = false;
    std::unique_ptr<Response> answer_;
};

} // namespace trivane::service
