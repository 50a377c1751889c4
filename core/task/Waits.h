// How long the core waits: for a silent peer, between retries, between
// progress reports. The values here are what the program runs with; tests
// replace them with short ones so that a silent peer or a retry costs them
// milliseconds instead of seconds. Everything that waits reads them here.
#pragma once

#include <chrono>

namespace Moravel {

struct Waits {
    using Duration = std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;

    // A passive channel gives up on a peer that moved no byte during a whole
    // wait; a wait counts only when it lasted longer than the threshold.
    Duration peerSilence{16000};
    Duration peerSilenceThreshold{15000};
    // Retries of a file whose peer could not be reached or did not know the
    // path yet: the first ones after a short pause, the rest one pause unit
    // apart, until the limit has passed.
    int shortRetries = 5;
    Duration shortRetryPause{200};
    Duration retryLimit{10000};
    // What BaseTask::pause counts as one second (request retries, polls).
    Duration pauseUnit{1000};
    // A file's progress is reported at most once an interval unless a tenth of it moved.
    Duration progressInterval{50};
    // The clock of the progress limit; a test may step one of its own.
    Clock::time_point (*now)() = &Clock::now;
};

// The waits in force. Read by running tasks: replace them only while none runs.
const Waits& waits();
void setWaits(const Waits& replacement);

} // namespace Moravel
