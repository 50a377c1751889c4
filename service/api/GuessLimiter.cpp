/*
 * Keeps the times of recent misses under names and tells when a name has reached its limit within
 * the window. A prefix marks the kind of name (address, device, network or one chosen by the
 * caller), so equal texts of different kinds do not share a count. Callers ask first and record a
 * miss only after a wrong guess; asking adds nothing to a count. Once share() has been called,
 * asking and recording go to the store, with the scope before each name, and the map in memory
 * stays out of use.
 */
#include "api/GuessLimiter.h"

#include "common/Clock.h"

#include <arpa/inet.h>
#include <cstring>

namespace trivane::service {

namespace {

// The names the counts are kept under.
const std::string kServiceWide = "*";

std::string prefixName(const std::string& address) {
    return "p:" + addressPrefix(address);
}

} // namespace

std::string addressPrefix(const std::string& address) {
    unsigned char bytes[16];
    char text[INET6_ADDRSTRLEN];
    in_addr v4;
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        std::memcpy(bytes, &v4, 4);
        bytes[3] = 0;
        return inet_ntop(AF_INET, bytes, text, sizeof text) ? std::string(text) + "/24" : address;
    }
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1)
        return address;
    // Without this case, clearing the last eight bytes would put the whole of mapped IPv4 into the
    // one network "::/64".
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(bytes, mapped, sizeof mapped) == 0) {
        bytes[15] = 0;
        return inet_ntop(AF_INET, bytes + 12, text, sizeof text) ? std::string(text) + "/24" : address;
    }
    std::memset(bytes + 8, 0, 8);
    return inet_ntop(AF_INET6, bytes, text, sizeof text) ? std::string(text) + "/64" : address;
}

// The caller must hold lock_, because this also drops expired times and erases a name left with
// none. Times are appended in order, so the oldest are at the front. With a window of 60 seconds,
// a miss exactly 60 seconds old no longer counts.
bool GuessLimiter::full(const std::string& who, int limit, Clock::time_point now) {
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
    return limit > 0 && static_cast<int>(times.size()) >= limit;
}

// Takes no lock, so it has to be called before other threads use the limiter, as Context does in
// its constructor. The store must outlive the limiter.
void GuessLimiter::share(Store& store, std::string scope) {
    shared_ = &store;
    scope_ = std::move(scope);
}

bool GuessLimiter::anyFull(const std::vector<std::pair<std::string, int>>& namesAndLimits) {
    std::vector<std::string> names;
    for (const auto& [name, limit] : namesAndLimits)
        names.push_back(scope_ + name);
    const auto counts = shared_->countGuesses(names);
    for (size_t i = 0; i < counts.size(); ++i) {
        // Counts and limits are paired by position, which needs countGuesses to answer in the
        // order of the names.
        if (namesAndLimits[i].second > 0 && counts[i] >= namesAndLimits[i].second)
            return true;
    }
    return false;
}

void GuessLimiter::recordShared(std::vector<std::string> names) {
    for (auto& name : names)
        name = scope_ + name;
    // The window travels with the write, since countGuesses is asked without one.
    shared_->recordGuesses(names, window_);
}

bool GuessLimiter::blocked(const std::string& deviceId, const std::string& address) {
    if (shared_) {
        std::vector<std::pair<std::string, int>> asked{
            {prefixName(address), prefixLimit_}, {kServiceWide, serviceLimit_}, {"a:" + address, limit_}};
        if (!deviceId.empty())
            asked.emplace_back("d:" + deviceId, limit_);
        return anyFull(asked);
    }
    std::lock_guard g(lock_);
    const auto now = steadyNow();
    bool any = full(prefixName(address), prefixLimit_, now);
    // full() stands before the || so that it runs even when an earlier name is at its limit; it
    // also clears that name's expired times.
    any = full(kServiceWide, serviceLimit_, now) || any;
    any = full("a:" + address, limit_, now) || any;
    if (!deviceId.empty())
        any = full("d:" + deviceId, limit_, now) || any;
    return any;
}

void GuessLimiter::recordMiss(const std::string& deviceId, const std::string& address) {
    if (shared_) {
        std::vector<std::string> names{"a:" + address};
        if (!deviceId.empty())
            names.push_back("d:" + deviceId);
        if (prefixLimit_ > 0)
            names.push_back(prefixName(address));
        if (serviceLimit_ > 0)
            names.push_back(kServiceWide);
        recordShared(std::move(names));
        return;
    }
    std::lock_guard g(lock_);
    const auto now = steadyNow();
    misses_["a:" + address].push_back(now);
    if (!deviceId.empty())
        misses_["d:" + deviceId].push_back(now);
    // Counts that are not limited are not kept.
    if (prefixLimit_ > 0)
        misses_[prefixName(address)].push_back(now);
    if (serviceLimit_ > 0)
        misses_[kServiceWide].push_back(now);
}

bool GuessLimiter::blockedAny(std::initializer_list<std::string> names) {
    if (shared_) {
        std::vector<std::pair<std::string, int>> asked;
        for (const auto& name : names)
            asked.emplace_back("n:" + name, limit_);
        return anyFull(asked);
    }
    std::lock_guard g(lock_);
    auto now = steadyNow();
    bool any = false;
    for (const auto& name : names)
        any = full("n:" + name, limit_, now) || any;
    return any;
}

void GuessLimiter::recordMissOf(std::initializer_list<std::string> names) {
    if (shared_) {
        std::vector<std::string> scoped;
        for (const auto& name : names)
            scoped.push_back("n:" + name);
        recordShared(std::move(scoped));
        return;
    }
    std::lock_guard g(lock_);
    auto now = steadyNow();
    for (const auto& name : names)
        misses_["n:" + name].push_back(now);
}

void GuessLimiter::prune() {
    std::lock_guard g(lock_);
    auto now = steadyNow();
    // The last time is the newest, so once it has left the window the others have too. full()
    // tidies only names that are asked about; this removes those nobody asks for again.
    for (auto it = misses_.begin(); it != misses_.end();)
        it = it->second.empty() || now - it->second.back() >= window_ ? misses_.erase(it) : std::next(it);
}

} // namespace trivane::service
