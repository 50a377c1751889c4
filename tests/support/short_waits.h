// The core's waits shortened for the length of a test, and a clock for the
// progress limit that moves only when the test moves it.
#pragma once

#include "task/Waits.h"

#include <chrono>

namespace testing_support {

// While one lives, retries and pauses follow each other quickly; the waits in
// force before come back after. The peer-silence wait stays as it is unless
// given: a peer on a loaded machine may rightly be slow to start.
class ShortWaits {
public:
    ShortWaits() : ShortWaits(shortened()) {}
    explicit ShortWaits(const Moravel::Waits& waits);
    ~ShortWaits();
    ShortWaits(const ShortWaits&) = delete;
    ShortWaits& operator=(const ShortWaits&) = delete;

    // The program's retry limit, pause unit and short pause divided so that each
    // is well under a second while their order stays.
    static Moravel::Waits shortened();
    // The same with a peer silence of `silence` (its threshold a little less).
    static Moravel::Waits shortened(std::chrono::milliseconds silence);

private:
    Moravel::Waits previous_;
};

// Stands in for the progress limit's clock while one lives; starts at an
// arbitrary point and moves only by advance().
class SteppedClock {
public:
    SteppedClock();
    ~SteppedClock();
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    void advance(std::chrono::milliseconds step);

private:
    static Moravel::Waits::Clock::time_point now();
    Moravel::Waits previous_;
};

} // namespace testing_support
