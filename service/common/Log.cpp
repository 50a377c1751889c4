#include "common/Log.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace trivane::service {

namespace {

// Stored uploads' tokens are capabilities: "/store/TOKEN" lets its holder rewrite the files,
// "/files/TOKEN" and "/k/TOKEN" fetch them. A line that ever carries one shows "***" in its place.
std::string masked(std::string_view text) {
    std::string out(text);
    for (const std::string marker : {"/store/", "/files/", "/k/"}) {
        for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
            const size_t begin = at + marker.size();
            size_t end = begin;
            while (end < out.size() &&
                   (std::isalnum(static_cast<unsigned char>(out[end])) || out[end] == '-' || out[end] == '_'))
                ++end;
            if (end - begin >= 16)
                out.replace(begin, end - begin, "***");
        }
    }
    return out;
}

} // namespace

void logLine(std::string_view text) {
    static std::mutex lock;
    const std::string line = masked(text);
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
    std::lock_guard guard(lock);
    std::fprintf(stderr, "%s %s\n", stamp, line.c_str());
}

} // namespace trivane::service
