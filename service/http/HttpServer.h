// HTTPS listener: TLS and one coroutine per connection, which serves its HTTP/1.1 requests.
#pragma once

#include "common/Config.h"
#include "http/Certificates.h"
#include "http/Http.h"
#include "http/HttpExchange.h"

#include <boost/asio/io_context.hpp>
#include <memory>

namespace trivane::service {

class HttpServer {
public:
    HttpServer(asio::io_context& io, const Config& config, const CertificateFiles& certificates,
               Handlers& handlers);
    ~HttpServer();
    uint16_t port() const;
    void start();
    void stop();
    // Connections open now (any state: handshake, request, held, idle keep-alive).
    size_t openConnections() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace trivane::service
