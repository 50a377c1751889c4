#include "common/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace trivane::service {

void logLine(std::string_view text) {
    static std::mutex lock;
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
    std::lock_guard guard(lock);
    std::fprintf(stderr, "%s %.*s\n", stamp, static_cast<int>(text.size()), text.data());
}

} // namespace trivane::service
