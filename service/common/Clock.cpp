/*
 * Gives the wall clock and the steady clock, both moved by the same offset, which is read afresh
 * from the named file at each call.
 */
#include "common/Clock.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace trivane::service {
namespace {

std::mutex offsetMutex;
std::string offsetFile;

std::chrono::milliseconds offset() {
    std::string path;
    {
        std::lock_guard lock(offsetMutex);
        // The path is copied under the lock, so the file is read without holding up other threads.
        path = offsetFile;
    }
    if (path.empty())
        return {};
    std::ifstream in(path);
    double seconds = 0;
    // A missing, empty or half-written file reads as no offset.
    if (!(in >> seconds) || seconds < 0 || seconds > 1e9)
        return {};
    // Fractions count down to the millisecond: 1.5 in the file adds 1500 ms.
    return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

} // namespace

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch() + offset())
        .count();
}

std::chrono::steady_clock::time_point steadyNow() {
    return std::chrono::steady_clock::now() + offset();
}

void useClockOffsetFile(const std::string& path) {
    std::lock_guard lock(offsetMutex);
    offsetFile = path;
}

} // namespace trivane::service
