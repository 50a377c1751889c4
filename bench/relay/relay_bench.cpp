// Relay throughput and held requests of the reference service, on loopback.
//
// Throughput: a file streamed by curl through a relay stream (HTTPS PUT in, HTTPS
// GET out), against curl fetching the same file from nginx over plain HTTP (the
// baseline) and over HTTPS with the service's own certificate (what TLS alone costs).
// Held requests: many senders' first state requests waiting at once on one service
// process, with its peak resident memory.
//
//   relay_bench [MiB] [held requests]     (defaults 1024 and 10000)
#include "cpu_time.h"
#include "held_requests.h"
#include "nginx_baseline.h"
#include "service_child.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <sys/resource.h>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Best of, against the noise of a shared machine; the routes take turns within each round so
// that a slow spell of the machine does not fall on one route only.
constexpr int kRounds = 3;

double secondsOf(const std::function<bool()>& run) {
    const auto began = Clock::now();
    if (!run())
        return -1;
    return std::chrono::duration<double>(Clock::now() - began).count();
}

struct Measured {
    double seconds = -1;  // the best round
    double clientCpu = 0; // summed over rounds: the curl processes
    double serverCpu = 0; // summed over rounds: nginx or the service
};

// One more round of `run` into `m`; false when it failed.
bool measureRound(const std::function<bool()>& run, pid_t server, Measured& m) {
    const double clientsBefore = cpuSecondsOfWaitedChildren(), serverBefore = cpuSecondsOfTree(server);
    const double seconds = secondsOf(run);
    if (seconds < 0)
        return false;
    m.seconds = m.seconds < 0 ? seconds : std::min(m.seconds, seconds);
    m.clientCpu += cpuSecondsOfWaitedChildren() - clientsBefore;
    m.serverCpu += cpuSecondsOfTree(server) - serverBefore;
    return true;
}

std::string relayUrl(const ServiceChild& service, const Json::Value& answer) {
    std::string url = answer["file"][0]["url"].asString();
    const std::string placeholder = "{SERVER_IP}";
    if (auto at = url.find(placeholder); at != std::string::npos)
        url.replace(at, placeholder.size(), service.hostPort());
    return url;
}

// One pass of a key through the relay: curl uploads `file` while another curl downloads it.
bool relayOnce(const ServiceChild& service, const std::string& file) {
    const auto size = static_cast<unsigned long long>(fs::file_size(file));
    static const BenchDevice sender = service.newDevice(), receiver = service.newDevice();
    const std::string key = service.createKey(sender, size, 600);
    if (key.empty())
        return false;
    auto senderAnswer = std::async(std::launch::async, [&] {
        return service.state(sender, true, stateRequest(key, oneFile("data.bin", size)));
    });
    const Json::Value receiverAnswer = service.state(receiver, false, stateRequest(key));
    const Json::Value senderView = senderAnswer.get();
    if (senderView["state"].asString() != "transfer" || receiverAnswer["state"].asString() != "transfer")
        return false;
    const std::string in = relayUrl(service, senderView), out = relayUrl(service, receiverAnswer);
    if (in.find("/relay/") == std::string::npos || out.find("/relay/") == std::string::npos)
        return false;
    auto upload = std::async(std::launch::async, [&] {
        return runProgram({"curl", "-sf", "--cacert", service.caFile(), "-o", "/dev/null", "-T", file, in});
    });
    const bool downloaded = runProgram({"curl", "-sf", "--cacert", service.caFile(), "-o", "/dev/null", out});
    return upload.get() && downloaded;
}

void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int throughput(const fs::path& dir, unsigned long long mib) {
    const fs::path served = dir / "served";
    fs::create_directories(served / ".incoming");
    const std::string large = (served / "large").string();
    if (!makeTestFile(large, mib << 20))
        return 1;
    ServiceChild service((dir / "service-relay").string(), {"--mode", "relay"});
    if (!service.running()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    const std::string tlsDir = service.dataDir() + "/tls";
    fs::create_directories(dir / "nginx-http");
    fs::create_directories(dir / "nginx-https");
    NginxBaseline plain(served.string(), (dir / "nginx-http").string());
    NginxBaseline secure(served.string(), (dir / "nginx-https").string(),
                         {tlsDir + "/server.pem", tlsDir + "/server-key.pem", service.caFile()});

    const double megabytes = static_cast<double>(mib << 20) / 1e6;
    struct Route {
        const char* name;
        std::function<bool()> run;
        pid_t server;
        Measured measured{};
    } routes[] = {
        {"curl GET from nginx, http", [&] { return plain.running() && plain.download("large", "/dev/null"); },
         plain.processId()},
        {"curl GET from nginx, https",
         [&] { return secure.running() && secure.download("large", "/dev/null"); }, secure.processId()},
        {"curl PUT+GET through relay", [&] { return relayOnce(service, large); }, service.pid()},
    };
    std::vector<bool> failed(std::size(routes), false);
    for (int round = 0; round < kRounds; ++round)
        for (size_t i = 0; i < std::size(routes); ++i)
            if (!failed[i] && !measureRound(routes[i].run, routes[i].server, routes[i].measured))
                failed[i] = true;

    std::printf("relay: %llu MiB, loopback, %u cores, best of %d; relay streams are https on both legs\n",
                mib, std::thread::hardware_concurrency(), kRounds);
    std::printf("%-30s %9s %9s %9s %12s %12s\n", "route", "MB/s", "vs http", "vs https", "server cpu/GB",
                "client cpu/GB");
    int status = 0;
    const double http = routes[0].measured.seconds, https = routes[1].measured.seconds;
    const double gigabytes = megabytes / 1000;
    for (const auto& route : routes) {
        const Measured& m = route.measured;
        if (m.seconds < 0 || failed[static_cast<size_t>(&route - routes)]) {
            std::printf("%-30s %9s\n", route.name, "failed");
            status = 1;
            continue;
        }
        std::printf("%-30s %9.1f %9.3f %9.3f %11.2fs %11.2fs\n", route.name, megabytes / m.seconds,
                    http > 0 ? http / m.seconds : 0.0, https > 0 ? https / m.seconds : 0.0,
                    m.serverCpu / kRounds / gigabytes, m.clientCpu / kRounds / gigabytes);
    }
    // The relay ends TLS twice (decrypts the upload, encrypts the download) where nginx ends it
    // once, and its route runs three processes where nginx's runs two: on a machine whose cores
    // the baseline already fills, throughput alone understates how lean the relay is.
    if (routes[1].measured.serverCpu > 0 && routes[2].measured.serverCpu > 0) {
        std::printf("relay service cpu per GB against twice nginx's https serving: %.3f\n",
                    2 * routes[1].measured.serverCpu / routes[2].measured.serverCpu);
        const double relayCpu = routes[2].measured.serverCpu / kRounds / gigabytes;
        const double twiceNginx = 2 * routes[1].measured.serverCpu / kRounds / gigabytes;
        char measured[32], baseline[48];
        std::snprintf(measured, sizeof measured, "%.2f s/GB", relayCpu);
        std::snprintf(baseline, sizeof baseline, "%.2f s/GB 2 x nginx https", twiceNginx);
        printSummary("relay, service cpu per relayed GB", measured, baseline, relayCpu / twiceNginx, "<= 1.0",
                     relayCpu <= twiceNginx);
    }
    std::printf("service peak memory after the relay runs: %.1f MiB\n",
                static_cast<double>(service.peakKib()) / 1024);
    fs::remove(large);
    return status;
}

int heldRequests(const fs::path& dir, int count) {
    // One sender holding them all: the per-device and per-address shares are lifted for it.
    ServiceChild service((dir / "service-held").string(),
                         {"--held-requests-per-device", "20000", "--held-requests-per-address", "20000",
                          "--connections-per-address", "20000"});
    if (!service.running()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    const BenchDevice sender = service.newDevice();
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(count));
    const auto began = Clock::now();
    for (int i = 0; i < count; ++i) {
        keys.push_back(service.createKey(sender, 1, 600));
        if (keys.back().empty()) {
            std::fprintf(stderr, "key %d was not created\n", i);
            return 1;
        }
    }
    const double keySeconds = std::chrono::duration<double>(Clock::now() - began).count();
    const long before = service.peakKib();
    long peak = 0;
    const HeldResult held = holdRequests(service, sender, keys, 200, 30, [&] { peak = service.peakKib(); });

    std::printf("held requests: %d senders' first state requests on one service process\n", count);
    std::printf("  %d keys made in %.1f s; %d requests sent in %.1f s; %d held at once; %d answered early\n",
                count, keySeconds, held.opened, held.seconds, held.heldAtOnce, held.answeredEarly);
    std::printf("  service peak memory: %.1f MiB before, %.1f MiB while held (%.1f KiB per held request)\n",
                static_cast<double>(before) / 1024, static_cast<double>(peak) / 1024,
                held.heldAtOnce > 0 ? static_cast<double>(peak - before) / held.heldAtOnce : 0.0);
    const double peakMib = static_cast<double>(peak) / 1024;
    char measured[32];
    std::snprintf(measured, sizeof measured, "%.1f MiB", peakMib);
    printSummary(std::to_string(count) + " held state requests, service peak memory", measured, "-",
                 peakMib / 200, "< 200 MiB", peakMib < 200);
    return held.heldAtOnce == count && held.answeredEarly == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const unsigned long long mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int held = argc > 2 ? std::atoi(argv[2]) : 10000;
    // The service inherits the raised limit: it needs a descriptor per held request.
    raiseDescriptorLimit();
    char pattern[] = "/tmp/relay-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern;
    int status = throughput(dir, mib);
    status |= heldRequests(dir, held);
    fs::remove_all(dir);
    return status;
}
