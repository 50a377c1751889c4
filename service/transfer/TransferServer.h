// The transfer state server: pairs a key's sender and receiver, holds each side's state request
// until the other side's arrives, and answers both with the same decision for the next pass.
#pragma once

#include "api/Api.h"
#include "api/Context.h"
#include "http/Http.h"
#include "transfer/Relay.h"
#include "transfer/Routes.h"
#include "transfer/Storage.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace trivane::service {

class TransferServer : public KeyObserver {
public:
    TransferServer(Context& context, Relay& relay, Storage& storage)
        : context_(context), relay_(relay), storage_(storage) {}

    // A state request posted to <server>send (sending) or <server>recv.
    asio::awaitable<Response> handle(const Request& request, bool sending);

    void keyRemoved(const KeyRecord& record) override;
    void keyFilesReplaced(const KeyRecord& record) override;
    bool keyInUse(const std::string& key) override;
    void keyExpired(const KeyRecord& record);
    // Forgets sessions that ended or went quiet long ago.
    void purge();
    // The node stops: every waiting state request, and every later one, gets the retry answer.
    // Returns how many were waiting.
    int drain();

private:
    struct Report;
    struct Waiter;
    struct Session;
    struct Admission;

    Admission admit(const Request& request, bool sending);
    // Whether `device` or `address` already holds as many waiting state requests as it may;
    // under the lock.
    bool tooManyHeld(const Session& asking, int side, const std::string& device,
                     const std::string& address) const;
    asio::awaitable<Response> handleStored(const KeyRecord& record, const Report& report, bool sending);
    // The answers of the sender and the receiver, as JSON texts.
    std::array<std::string, 2> decide(Session& session);
    // What a waiting request answers once woken; nullopt while it still waits.
    std::optional<Response> settle(Waiter& waiter, bool clientGone);
    void end(Session& session, const std::string& state);

    Context& context_;
    Relay& relay_;
    Storage& storage_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
    std::map<std::string, int> storedRounds_; // stored uploads: passes seen per key, side and device
};

} // namespace trivane::service
