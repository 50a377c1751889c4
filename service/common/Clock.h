// The service's one clock. It is the real clock unless the service was started with
// --test-clock-file: then a number of seconds read from that file is added to every reading,
// so that a test can move the service's time forward instead of waiting. The file is read at
// each reading; it is named on the command line only, never in a config file or a request.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace trivane::service {

// Seconds since the Unix epoch, with the test offset.
int64_t unixNow();
// The steady clock, with the test offset: for ages and windows (push "recent", guess limits),
// not for timers, which wait on the real clock.
std::chrono::steady_clock::time_point steadyNow();

// Tests only: read the offset from `path` from now on (empty: the real clock again).
void useClockOffsetFile(const std::string& path);

} // namespace trivane::service
