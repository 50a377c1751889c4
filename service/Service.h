// One running service: its records, certificates, listener, transfer server, relay and storage.
#pragma once

#include "api/AnalyticsHits.h"
#include "api/Api.h"
#include "api/Context.h"
#include "api/WebHelpers.h"
#include "http/Certificates.h"
#include "http/HttpServer.h"
#include "transfer/Relay.h"
#include "transfer/Storage.h"
#include "transfer/TransferServer.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <memory>

namespace trivane::service {

class Service : public Handlers {
public:
    explicit Service(Config config);
    ~Service() override;

    const std::string& caFile() const { return certificates_.caFile; }
    uint16_t port() const { return server_->port(); }
    // Serves until SIGINT or SIGTERM.
    void run();

    bool streams(const Request& head) override;
    size_t bodyLimit(const Request& head, size_t configured) override;
    asio::awaitable<Response> handle(const Request& request) override;
    asio::awaitable<void> handleStream(const Request& head, BodyReader& body, ResponseWriter& out) override;

private:
    // POST /push/v1/sub: held until a message for the device is queued or the push time-out passes.
    asio::awaitable<Response> pushPoll(const Request& request);
    asio::awaitable<void> purgeLoop();
    // SIGTERM: no new connections or keys, waiting state requests sent back, then the end once
    // the open connections are gone or the drain time-out passed.
    asio::awaitable<void> drain();
    void purgeOnce();

    // Requests being answered, push polls aside (they only wait for news): a draining node waits
    // for these.
    std::atomic<int> working_{0};
    struct Working;

    asio::io_context io_;
    Context context_;
    CertificateFiles certificates_;
    WebHelpers webHelpers_{context_};
    Relay relay_;
    Storage storage_;
    TransferServer transfer_;
    Api api_;
    AnalyticsHits hits_{context_.config.dataDir + "/service.db", *context_.store,
                        context_.config.analyticsMaxHits, context_.config.analyticsRetention};
    std::unique_ptr<HttpServer> server_;
};

} // namespace trivane::service
