/*
 * Hands stored messages to devices through long polls. Messages live in the store, while memory
 * holds one current poll per device and the ids being written. A poll looks in the store, sleeps
 * on its signal until queue(), wake() or a failed delivery rouses it, and looks again. Each
 * message from next() must be followed by delivered(), or its id stays in flight and is withheld
 * from later polls.
 */
#include "api/PushHub.h"

#include "common/Json.h"

#include <boost/asio/this_coro.hpp>

namespace trivane::service {

using Clock = std::chrono::steady_clock;

void PushHub::queue(const std::string& deviceId, const Json::Value& message) {
    // Stored before the notify, so a woken poll finds it.
    store_.queuePush(deviceId, writeJson(message));
    std::lock_guard g(lock_);
    if (auto it = polls_.find(deviceId); it != polls_.end())
        it->second->signal->notify();
}

void PushHub::wake(const std::string& deviceId) {
    std::lock_guard g(lock_);
    if (deviceId.empty()) {
        for (auto& [device, poll] : polls_)
            poll->signal->notify();
    } else if (auto it = polls_.find(deviceId); it != polls_.end()) {
        it->second->signal->notify();
    }
}

asio::awaitable<PushHub::Message> PushHub::next(const std::string& deviceId, Clock::duration timeout,
                                                std::shared_ptr<ClientWatch> client) {
    auto me = std::make_shared<Poll>(co_await asio::this_coro::executor);
    {
        std::lock_guard g(lock_);
        auto& slot = polls_[deviceId];
        if (slot) {
            slot->replaced = true;
            slot->signal->notify();
        }
        slot = me;
        lastPoll_[deviceId] = steadyNow();
    }
    if (client)
        client->wakeOnClose(me->signal);
    const auto deadline = Clock::now() + timeout;
    Message message;
    for (;;) {
        {
            std::lock_guard g(lock_);
            // Checked before taking a message, so a replaced poll leaves it for its successor.
            if (me->replaced || (client && client->gone()))
                break;
            if (auto queued = store_.oldestPush(deviceId, inFlight_)) {
                if (auto parsed = parseJsonObject(queued->message)) {
                    // Marked under the same lock as the lookup, so two polls cannot take one
                    // message.
                    inFlight_.insert(queued->id);
                    message = Message{*parsed, queued->id};
                } else {
                    // An unreadable message is dropped; left in place, it would keep coming back
                    // as the oldest.
                    store_.removePush(queued->id);
                    continue;
                }
                break;
            }
        }
        // Comes after the lookup, so even a zero timeout looks once.
        if (Clock::now() >= deadline)
            break;
        co_await me->signal->waitUntil(deadline);
    }
    {
        std::lock_guard g(lock_);
        // A newer poll may hold the slot by now and must not be erased.
        if (auto it = polls_.find(deviceId); it != polls_.end() && it->second == me)
            polls_.erase(it);
        lastPoll_[deviceId] = steadyNow();
    }
    co_return message;
}

void PushHub::delivered(const std::string& deviceId, int64_t id, bool written) {
    std::lock_guard g(lock_);
    inFlight_.erase(id);
    if (written) {
        store_.removePush(id);
    } else if (auto it = polls_.find(deviceId); it != polls_.end()) {
        it->second->signal->notify();
    }
}

bool PushHub::listening(const std::string& deviceId, Clock::duration recent) {
    std::lock_guard g(lock_);
    if (polls_.count(deviceId))
        return true;
    auto it = lastPoll_.find(deviceId);
    return it != lastPoll_.end() && steadyNow() - it->second < recent;
}

} // namespace trivane::service
