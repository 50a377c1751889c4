// The push channel: messages queued for a device and the long polls that wait for them.
// A held poll is a coroutine waiting on a timer, so idle polls cost no thread.
#pragma once

#include "http/Http.h"
#include "http/Signal.h"
#include "store/Store.h"

#include <chrono>
#include <json/value.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace trivane::service {

class PushHub {
public:
    explicit PushHub(Store& store) : store_(store) {}

    struct Message {
        Json::Value body = Json::objectValue; // empty when nothing came
        int64_t id = 0;                       // of a queued message, 0 for the empty answer
    };

    void queue(const std::string& deviceId, const Json::Value& message);
    // A message for the device was queued elsewhere (another node): its poll here looks again.
    // An empty id wakes every poll.
    void wake(const std::string& deviceId);
    // The device's next message, or an empty object when none comes within `timeout`. A newer poll
    // of the same device takes over: the older one is answered empty. A poll whose client has gone
    // ends at once and takes nothing. The message stays queued, kept from other polls, until
    // delivered() says whether it was written.
    asio::awaitable<Message> next(const std::string& deviceId, std::chrono::steady_clock::duration timeout,
                                  std::shared_ptr<ClientWatch> client);
    // A message that could not be written is offered to the device's next poll.
    void delivered(const std::string& deviceId, int64_t id, bool written);
    // Whether the device polled within `recent`.
    bool listening(const std::string& deviceId, std::chrono::steady_clock::duration recent);

private:
    struct Poll {
        explicit Poll(asio::any_io_executor executor)
            : signal(std::make_shared<Signal>(std::move(executor))) {}
        std::shared_ptr<Signal> signal;
        bool replaced = false;
    };

    Store& store_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<Poll>> polls_;
    std::map<std::string, std::chrono::steady_clock::time_point> lastPoll_;
    std::set<int64_t> inFlight_; // handed to a poll, not yet written
};

} // namespace trivane::service
