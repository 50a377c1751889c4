/*
 * Counts wrong guesses per device and per address over a sliding window and blocks a caller once
 * either count reaches the limit. blocked() and recordMiss() take the lock first, as full() itself
 * changes the shared map.
 */
#include "GuessLimiter.h"

namespace trivane::service {

bool GuessLimiter::full(const std::string& who, Clock::time_point now) {
    auto it = misses_.find(who);
    if (it == misses_.end())
        return false;
    auto& times = it->second;
    while (!times.empty() && now - times.front() >= window_)
        times.pop_front();
    if (times.empty()) {
        misses_.erase(it);
        return false;
    }
    return static_cast<int>(times.size()) >= limit_;
}

bool GuessLimiter::blocked(const std::string& deviceId, const std::string& address) {
    std::lock_guard g(lock_);
    auto now = Clock::now();
    // The prefixes keep a device id from sharing a count with an address of equal text.
    return (!deviceId.empty() && full("d:" + deviceId, now)) || full("a:" + address, now);
}

void GuessLimiter::recordMiss(const std::string& deviceId, const std::string& address) {
    std::lock_guard g(lock_);
    auto now = Clock::now();
    if (!deviceId.empty())
        misses_["d:" + deviceId].push_back(now);
    misses_["a:" + address].push_back(now);
}

} // namespace trivane::service
