// HTTPS listener: TLS, HTTP/1.1 parsing with size limits and idle time-outs, one coroutine per connection.
#pragma once

#include "Certificates.h"
#include "Config.h"
#include "Http.h"

#include <boost/asio/io_context.hpp>
#include <memory>

namespace trivane::service {

class Handlers {
public:
    virtual ~Handlers() = default;
    // True when the handler reads the body itself (file data), false for small buffered bodies.
    virtual bool streams(const Request& head) = 0;
    virtual asio::awaitable<Response> handle(const Request& request) = 0;
    virtual asio::awaitable<void> handleStream(const Request& head, BodyReader& body,
                                               ResponseWriter& out) = 0;
};

class HttpServer {
public:
    HttpServer(asio::io_context& io, const Config& config, const CertificateFiles& certificates,
               Handlers& handlers);
    ~HttpServer();
    uint16_t port() const;
    void start();
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace trivane::service
