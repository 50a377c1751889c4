// Waits: offers the URL's path on the local server and lets the peer GET or PUT it.
#pragma once

#include "channel/PassiveEntry.h"
#include "channel/Transfer.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Moravel {

class PassiveHttp : public Transfer {
public:
    PassiveHttp() = default;
    ~PassiveHttp() override;

    // Tells the local server which URLs' paths this channel will serve one after
    // another, so that the peer's request for the next one waits for it rather
    // than being refused; withdrawn by the next announce or the channel's end.
    void announce(const std::vector<std::string>& urls);
    void withdrawAnnounced();

    bool receive(const std::string& url, DataSink sink, uint64_t offset) override;
    bool send(DataSource source, uint64_t offset, uint64_t size, const std::string& url) override;
    void stop() override;

    // Every transfer task holds the shared server from the start to the end of its run.
    static void acquireServer();
    static void releaseServer();
    // The port of the running server, 0 when there is none.
    static int listenPort();

private:
    bool serve(const std::string& url, const std::shared_ptr<PassiveEntry>& entry);

    std::mutex waitingMutex;
    std::shared_ptr<PassiveEntry> waiting; // the entry of the operation in progress
    std::vector<std::string> announced_;   // paths
};

} // namespace Moravel
