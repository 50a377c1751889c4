// Counts wrong guesses (keys, passwords) per guesser, so that short keys cannot be walked and
// passwords cannot be tried at length.
#pragma once

#include <chrono>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>

namespace trivane::service {

class GuessLimiter {
public:
    using Clock = std::chrono::steady_clock;
    GuessLimiter(int limit, std::chrono::milliseconds window) : limit_(limit), window_(window) {}

    // True while either the device or the address has used up its wrong guesses.
    bool blocked(const std::string& deviceId, const std::string& address);
    void recordMiss(const std::string& deviceId, const std::string& address);

    // The same for any guessers, each counted on its own under its name.
    bool blockedAny(std::initializer_list<std::string> names);
    void recordMissOf(std::initializer_list<std::string> names);

    // Forgets guessers whose misses have all left the window.
    void prune();

private:
    bool full(const std::string& who, Clock::time_point now);

    int limit_;
    std::chrono::milliseconds window_;
    std::mutex lock_;
    std::map<std::string, std::deque<Clock::time_point>> misses_;
};

} // namespace trivane::service
