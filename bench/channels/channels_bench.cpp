// Moves a file disk to disk over loopback: ActiveHttp GET from PassiveHttp and
// ActiveHttp PUT into PassiveHttp, then the same file with curl against nginx,
// and prints MB/s of each, their ratio, and the peak resident memory after a
// small and a large transfer (which should not differ much).
//
//   channels_bench [MiB]     (default 1024)
#include "channel/ActiveHttp.h"
#include "channel/LocalServer.h"
#include "channel/PassiveHttp.h"
#include "nginx_baseline.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
constexpr int rounds = 2; // the best of these counts, to damp noise from other work on the machine

// Turns each byte into one wide character without decoding, which is right for ASCII paths.
std::wstring wide(const std::string& path) {
    return std::wstring(path.begin(), path.end());
}

// This is the highest value since the process started and never falls, so the small transfers must
// be measured before the large ones. Child processes such as nginx and curl are not included.
long peakRssKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Seconds of the fastest of `rounds` runs, or a negative value when one failed or
// left `target` with other content than `source` (checked outside the timing).
double best(const std::function<bool()>& run, const std::string& source, const std::string& target) {
    // Kept across calls, so the large file is hashed once for all four measurements. This relies
    // on a source file not changing after its first use.
    static std::map<std::string, std::string> sourceHashes;
    std::string& expected = sourceHashes[source];
    if (expected.empty())
        expected = contentHash(source);
    double fastest = 1e30;
    for (int i = 0; i < rounds; ++i) {
        // Without this, a leftover file from the round before could pass the content check even if
        // the new run wrote nothing.
        fs::remove(target);
        const auto began = Clock::now();
        if (!run())
            return -1;
        fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - began).count());
        // An empty hash is how contentHash reports failure, so two unreadable files must not be
        // taken as equal.
        if (expected.empty() || contentHash(target) != expected) {
            std::fprintf(stderr, "%s does not hold what was sent\n", target.c_str());
            return -1;
        }
    }
    return fastest;
}

// One channel transfer: the passive side waits on the shared server, the active side connects.
bool channelTransfer(bool upload, const std::string& source, const std::string& target) {
    static int serial = 0;
    // A new path for each transfer, /bench/1 then /bench/2 and so on, so that the wait below
    // cannot see an earlier registration.
    const std::string path = "/bench/" + std::to_string(++serial);
    const std::string url = "http://127.0.0.1:" + std::to_string(Moravel::PassiveHttp::listenPort()) + path;
    Moravel::PassiveHttp passive;
    Moravel::ActiveHttp active;
    // The lambda captures locals by reference. That holds because the future is declared after
    // passive and active, and a future from std::async waits for its task when destroyed.
    auto waiting = std::async(std::launch::async, [&] {
        return upload ? passive.receiveFile(url, wide(target), 0) : passive.sendFile(wide(source), 0, url);
    });
    // The active side may connect only once the path is registered, as the passive side starts on
    // another thread and may not be ready yet.
    while (!Moravel::LocalServer::registered(path))
        std::this_thread::yield();
    const bool ok = upload ? active.sendFile(wide(source), 0, url) : active.receiveFile(url, wide(target), 0);
    // get() stands first so that the passive side's result is collected even when the active side
    // failed.
    return waiting.get() && ok;
}
} // namespace

int main(int argc, char** argv) {
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("channels-bench-%%%%-%%%%");
    // nginx stores incoming request bodies in .incoming. Being below the served root, it normally
    // shares a file system with it, so a finished upload can be renamed into place rather than
    // copied.
    fs::create_directories(dir / "served" / ".incoming");
    const std::string small = (dir / "served" / "small").string(),
                      large = (dir / "served" / "large").string();
    const std::string received = (dir / "received").string();
    if (!makeTestFile(small, 16ull << 20) || !makeTestFile(large, mib << 20)) {
        std::fprintf(stderr, "cannot write the test files in %s\n", dir.c_str());
        return 1;
    }
    Moravel::LocalServer::setCandidatePorts({0});
    // Held for all transfers and given back after the block below has ended.
    Moravel::PassiveHttp::acquireServer();
    int status = 0;
    {
        // Sizes are given in MiB but rates in decimal MB: 1024 MiB is 1073.7 MB, so 2 seconds
        // gives 536.9 MB/s.
        const double megabytes = static_cast<double>(mib << 20) / 1e6;
        // The negative time of a failed measurement becomes a rate of 0, which the table prints
        // and the ratio tests look for.
        auto rate = [&](double seconds) { return seconds > 0 ? megabytes / seconds : 0.0; };

        // These two runs are neither timed nor checked; they exist to set the memory peak for a
        // small file in both directions.
        channelTransfer(false, small, received);
        channelTransfer(true, small, received);
        const long rssSmall = peakRssKiB();
        const double get = best([&] { return channelTransfer(false, large, received); }, large, received);
        const double put = best([&] { return channelTransfer(true, large, received); }, large, received);
        const long rssLarge = peakRssKiB();

        // Started after the channel measurements, so it does not compete with them. Its destructor
        // runs at the end of this block, before the directory it serves is removed.
        NginxBaseline nginx((dir / "served").string(), dir.string());
        // These stay negative if nginx never starts, which the test further down reports as a
        // failed baseline.
        double curlGet = -1, curlPut = -1;
        if (nginx.running()) {
            curlGet = best([&] { return nginx.download("large", received); }, large, received);
            const std::string stored = (dir / "served" / "stored").string();
            // The upload lands in the served directory, so the check reads the stored file there
            // and not received.
            curlPut = best([&] { return nginx.upload(large, "stored"); }, large, stored);
        } else {
            std::fprintf(stderr, "nginx did not start; no baseline\n");
            status = 1;
        }
        std::printf("file: %llu MiB, best of %d runs, loopback, disk to disk\n",
                    static_cast<unsigned long long>(mib), rounds);
        std::printf("%-34s %10s %10s %8s\n", "direction", "channels", "curl/nginx", "ratio");
        // A ratio above 1 means the channel was faster; 0 means there was no baseline to divide
        // by.
        std::printf("%-34s %7.1f MB/s %7.1f MB/s %8.3f\n", "GET (ActiveHttp from PassiveHttp)", rate(get),
                    rate(curlGet), rate(curlGet) > 0 ? rate(get) / rate(curlGet) : 0.0);
        std::printf("%-34s %7.1f MB/s %7.1f MB/s %8.3f\n", "PUT (ActiveHttp into PassiveHttp)", rate(put),
                    rate(curlPut), rate(curlPut) > 0 ? rate(put) / rate(curlPut) : 0.0);
        std::printf("peak RSS after 16 MiB: %ld KiB, after %llu MiB: %ld KiB\n", rssSmall,
                    static_cast<unsigned long long>(mib), rssLarge);
        if (curlGet < 0 || curlPut < 0) {
            std::fprintf(stderr, "the nginx/curl baseline failed: no ratio can be given\n");
            status = 1;
        } else {
            // Both curl times are non-negative in this branch. No target is set for these figures,
            // hence the "-" and the fixed true in the summaries.
            const auto mbs = [&](double seconds) {
                char text[32];
                std::snprintf(text, sizeof text, "%.1f MB/s", rate(seconds));
                return std::string(text);
            };
            if (get > 0)
                printSummary("channel GET, " + std::to_string(mib) + " MiB disk to disk", mbs(get),
                             mbs(curlGet) + " curl<-nginx", rate(get) / rate(curlGet), "-", true);
            if (put > 0)
                printSummary("channel PUT, " + std::to_string(mib) + " MiB disk to disk", mbs(put),
                             mbs(curlPut) + " curl->nginx", rate(put) / rate(curlPut), "-", true);
        }
        if (get < 0 || put < 0) {
            std::fprintf(stderr, "a channel transfer failed\n");
            status = 1;
        }
    }
    Moravel::PassiveHttp::releaseServer();
    fs::remove_all(dir);
    return status;
}
