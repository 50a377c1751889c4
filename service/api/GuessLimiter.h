// Counts wrong guesses (keys, passwords) per guesser, so that short keys cannot be walked and
// passwords cannot be tried at length.
#pragma once

#include <chrono>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "store/Store.h"

namespace trivane::service {

// The network a client address belongs to as one subscriber: an IPv4 /24 or an IPv6 /64
// (IPv4-mapped IPv6 addresses count as IPv4). The text itself when it is no address.
std::string addressPrefix(const std::string& address);

class GuessLimiter {
public:
    using Clock = std::chrono::steady_clock;
    // `prefixLimit` bounds the guesses of all addresses of one /24 or /64 together, so that a
    // client with many addresses gets no more than a household; `serviceLimit` bounds the wrong
    // guesses of everyone together, a brake on a walk from more networks than that. 0: none.
    GuessLimiter(int limit, std::chrono::milliseconds window, int prefixLimit = 0, int serviceLimit = 0)
        : limit_(limit), prefixLimit_(prefixLimit), serviceLimit_(serviceLimit), window_(window) {}

    // True while the device, the address, its network or the whole service has used up its
    // wrong guesses.
    bool blocked(const std::string& deviceId, const std::string& address);
    void recordMiss(const std::string& deviceId, const std::string& address);

    // The same for any other guessers (an account, an address), each counted on its own under
    // its name against the first limit.
    bool blockedAny(std::initializer_list<std::string> names);
    void recordMissOf(std::initializer_list<std::string> names);

    // Forgets guessers whose misses have all left the window.
    void prune();

    // Counts in `store` instead of memory, under names that start with `scope`: every node sharing
    // the store sees every node's misses.
    void share(Store& store, std::string scope);

private:
    // Whether `who` has `limit` misses in the window (never for a limit of 0).
    bool full(const std::string& who, int limit, Clock::time_point now);

    int limit_;
    int prefixLimit_;
    int serviceLimit_;
    // The counts of the named guessers, in the shared store; whether one is at its limit.
    bool anyFull(const std::vector<std::pair<std::string, int>>& namesAndLimits);
    void recordShared(std::vector<std::string> names);

    std::chrono::milliseconds window_;
    Store* shared_ = nullptr;
    std::string scope_;
    std::mutex lock_;
    std::map<std::string, std::deque<Clock::time_point>> misses_;
};

} // namespace trivane::service
