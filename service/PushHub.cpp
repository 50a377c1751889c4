/*
 * Delivers queued messages to devices that hold a long poll open. queue() stores a message and
 * wakes the device's poll; next() takes from the store or sleeps until its deadline, then returns
 * an empty object. One lock guards the poll maps and is released while waiting.
 */
#include "PushHub.h"

#include "Context.h"

#include <boost/asio/this_coro.hpp>

namespace trivane::service {

using Clock = std::chrono::steady_clock;

void PushHub::queue(const std::string& deviceId, const Json::Value& message) {
    // Stored before the wake-up, so the woken poll finds it.
    store_.queuePush(deviceId, writeJson(message));
    std::lock_guard g(lock_);
    if (auto it = polls_.find(deviceId); it != polls_.end())
        it->second->signal->notify();
}

asio::awaitable<Json::Value> PushHub::next(const std::string& deviceId, Clock::duration timeout) {
    auto me = std::make_shared<Poll>(co_await asio::this_coro::executor);
    {
        std::lock_guard g(lock_);
        auto& slot = polls_[deviceId];
        // A newer poll displaces the device's older one, which wakes and leaves its loop.
        if (slot) {
            slot->replaced = true;
            slot->signal->notify();
        }
        slot = me;
        lastPoll_[deviceId] = Clock::now();
    }
    const auto deadline = Clock::now() + timeout;
    std::optional<std::string> message;
    for (;;) {
        {
            std::lock_guard g(lock_);
            if (me->replaced)
                break;
        }
        message = store_.takePush(deviceId);
        if (message || Clock::now() >= deadline)
            break;
        co_await me->signal->waitUntil(deadline);
    }
    {
        std::lock_guard g(lock_);
        // After a replacement the slot belongs to the newer poll and must stay.
        if (auto it = polls_.find(deviceId); it != polls_.end() && it->second == me)
            polls_.erase(it);
        lastPoll_[deviceId] = Clock::now();
    }
    if (message) {
        if (auto parsed = parseJsonObject(*message))
            co_return *parsed;
    }
    co_return Json::Value(Json::objectValue);
}

bool PushHub::listening(const std::string& deviceId, Clock::duration recent) {
    std::lock_guard g(lock_);
    if (polls_.count(deviceId))
        return true;
    auto it = lastPoll_.find(deviceId);
    return it != lastPoll_.end() && Clock::now() - it->second < recent;
}

} // namespace trivane::service
