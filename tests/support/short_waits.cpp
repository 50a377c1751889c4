/*
 * Swaps the process-wide Moravel waits for a test's lifetime: each constructor saves the waits in
 * force, and its destructor puts them back, so nested objects must end in reverse order.
 */
#include "support/short_waits.h"

#include <atomic>

namespace testing_support {

using namespace std::chrono_literals;

ShortWaits::ShortWaits(const Moravel::Waits& waits) : previous_(Moravel::waits()) {
    Moravel::setWaits(waits);
}

ShortWaits::~ShortWaits() {
    Moravel::setWaits(previous_);
}

Moravel::Waits ShortWaits::shortened(std::chrono::milliseconds silence) {
    Moravel::Waits waits = shortened();
    waits.peerSilence = silence;
    // Integer milliseconds: 1600 gives 1500, while a silence under 16 leaves the threshold equal
    // to it.
    waits.peerSilenceThreshold = silence - silence / 16;
    return waits;
}

Moravel::Waits ShortWaits::shortened() {
    Moravel::Waits waits = Moravel::waits();
    waits.shortRetryPause = 10ms;
    waits.retryLimit = 500ms;
    waits.pauseUnit = 50ms;
    return waits;
}

namespace {
// Shared by every SteppedClock, because now() is static and has no object to read; each
// construction resets it.
std::atomic<int64_t> steppedMilliseconds{0};
} // namespace

SteppedClock::SteppedClock() : previous_(Moravel::waits()) {
    steppedMilliseconds = 1'000'000;
    Moravel::Waits waits = previous_;
    waits.now = &SteppedClock::now;
    Moravel::setWaits(waits);
}

SteppedClock::~SteppedClock() {
    Moravel::setWaits(previous_);
}

void SteppedClock::advance(std::chrono::milliseconds step) {
    steppedMilliseconds += step.count();
}

Moravel::Waits::Clock::time_point SteppedClock::now() {
    return Moravel::Waits::Clock::time_point(std::chrono::milliseconds(steppedMilliseconds.load()));
}

} // namespace testing_support
