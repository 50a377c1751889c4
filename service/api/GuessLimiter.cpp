#include "api/GuessLimiter.h"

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
    if (deviceId.empty())
        return blockedAny({"a:" + address});
    return blockedAny({"d:" + deviceId, "a:" + address});
}

void GuessLimiter::recordMiss(const std::string& deviceId, const std::string& address) {
    if (deviceId.empty())
        recordMissOf({"a:" + address});
    else
        recordMissOf({"d:" + deviceId, "a:" + address});
}

bool GuessLimiter::blockedAny(std::initializer_list<std::string> names) {
    std::lock_guard g(lock_);
    auto now = Clock::now();
    bool any = false;
    for (const auto& name : names)
        any = full(name, now) || any;
    return any;
}

void GuessLimiter::recordMissOf(std::initializer_list<std::string> names) {
    std::lock_guard g(lock_);
    auto now = Clock::now();
    for (const auto& name : names)
        misses_[name].push_back(now);
}

void GuessLimiter::prune() {
    std::lock_guard g(lock_);
    auto now = Clock::now();
    for (auto it = misses_.begin(); it != misses_.end();)
        it = it->second.empty() || now - it->second.back() >= window_ ? misses_.erase(it) : std::next(it);
}

} // namespace trivane::service
