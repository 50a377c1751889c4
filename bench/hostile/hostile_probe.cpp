// Two attacks on the reference service, bounded in count and time, on loopback only:
//   1. held state requests whose sender posts a 1 MiB list of empty entries with each: the
//      service's memory while they wait (and how many one device may hold);
//   2. a walk of six-digit keys from 4,096 source addresses in as many /24 networks of 127/8,
//      each with devices of its own: how many wrong keys the service answers in the run, and
//      from that the chance of finding one given live key in its ten-minute lifetime;
//   3. bodies of tiny JSON values ("{}," over and over): 1 MiB to an endpoint without a file
//      list, one under the list requests' value limit and one of nearly their largest body to a
//      state request: the service's peak memory after each.
//   hostile_probe [held requests] [walk addresses]      (defaults 8 and 4096)
#include "support/service_process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace servicetest;
using Clock = std::chrono::steady_clock;

namespace {

long statusKib(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return 0;
}

Json::Value oneFile() {
    Json::Value list(Json::arrayValue);
    Json::Value f;
    f["name"] = "a.txt";
    f["size"] = 5;
    f["time"] = 1700000000;
    list.append(f);
    return list;
}

std::string createKey(const ServiceProcess& service, const Device& sender, int timeout) {
    Json::Value body;
    body["secure"] = 0;
    body["timeout"] = timeout;
    body["async"] = false;
    body["file"] = oneFile();
    return service.api("key/create", body, sender.token).json()["key"].asString();
}

Json::Value stateBody(const std::string& key, const Json::Value& files) {
    Json::Value body;
    body["key"] = key;
    body["state"] = "transfer";
    body["network_type"] = "lan";
    body["listen_port"] = 8080;
    if (!files.isNull())
        body["file"] = files;
    return body;
}

int heldRequests(int count) {
    // A purge each second hands what parsing freed back to the system.
    ServiceProcess service({"--purge-interval", "1"}, {}, true);
    const Device sender = service.newDevice();
    // Just under the 1 MiB body limit: "{}," per entry.
    Json::Value attack(Json::arrayValue);
    for (int i = 0; i < 340000; ++i)
        attack.append(Json::objectValue);
    std::vector<std::string> keys;
    for (int i = 0; i < count + 1; ++i)
        keys.push_back(createKey(service, sender, 20));
    const long before = statusKib(service.pid(), "VmRSS");
    std::vector<std::future<long>> held;
    for (int i = 0; i < count; ++i)
        held.push_back(std::async(std::launch::async, [&, i] {
            return service.state(sender, true, stateBody(keys[static_cast<size_t>(i)], attack)).status;
        }));
    // What the held requests keep is the least the service holds while they wait: parsing their
    // lists takes memory for a moment, which the purges hand back.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    long during = statusKib(service.pid(), "VmRSS");
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        during = std::min(during, statusKib(service.pid(), "VmRSS"));
    }
    const long extra = service.state(sender, true, stateBody(keys.back(), attack)).status;
    const long peak = statusKib(service.pid(), "VmHWM");
    int waited = 0;
    for (auto& request : held)
        waited += request.get() == 200;
    std::printf("held requests with a 1 MiB list of empty entries each (item: lists in state requests)\n");
    std::printf("  %d held by one device; one more: status %ld\n", waited, extra);
    std::printf("  service memory: %.1f MiB before, %.1f MiB while held, peak %.1f MiB: %.1f MiB per held "
                "request\n",
                before / 1024.0, during / 1024.0, peak / 1024.0,
                count > 0 ? (during - before) / 1024.0 / count : 0.0);
    // What a held request may keep: its connection's TLS state (about 15 KiB), its watch and timer,
    // and its key's own list once per key (about 0.5 KiB per file; one file here); never the list it
    // sent.
    std::printf("  bound per held request with the limits: 64 KiB for a one-file key (TLS state, watch, "
                "the key's list); measured %s\n",
                count > 0 && (during - before) / count <= 64 ? "within it" : "PAST IT");
    service.stop();
    return 0;
}

// Posts `body` as a state request of `device` and returns the status and the service's peak
// resident memory afterwards.
std::pair<int, long> postAndPeak(const ServiceProcess& service, const std::string& url,
                                 const std::vector<std::string>& headers, const std::string& body) {
    const int status = service.request("POST", url, body, headers).status;
    return {status, statusKib(service.pid(), "VmHWM")};
}

std::string tinyValues(const std::string& head, size_t bytes) {
    std::string body = head + "[{}";
    while (body.size() + 5 < bytes)
        body += ",{}";
    return body + "]}";
}

int tinyValueBodies() {
    ServiceProcess service({}, {}, true);
    const Device sender = service.newDevice();
    const std::string key = createKey(service, sender, 600);
    const std::vector<std::string> json = {"Content-Type: application/json",
                                           "Moravel-Key: " + std::string(kApiKey)};
    std::vector<std::string> basic = json;
    basic.push_back(basicAuth(sender));
    const std::string stateHead = R"({"key":")" + key + R"(","state":"transfer","file":)";
    const long before = statusKib(service.pid(), "VmHWM");
    std::printf(
        "bodies of tiny JSON values (\"{},\" repeated), the service's peak resident memory after each\n");
    std::printf("  at the start: %.1f MiB\n", before / 1024.0);
    struct Case {
        const char* what;
        std::string url;
        const std::vector<std::string>* headers;
        std::string body;
    } cases[] = {
        {"1 MiB to \"device/update\" (no list)", service.url("/api/v1/device/update"), &json,
         tinyValues(R"({"x":)", 1 << 20)},
        {"0.6 MB (200,000 empty objects, parsed) to a state request", service.url("/transfer/send"), &basic,
         tinyValues(stateHead, 3 * 200000)},
        {"23 MiB (8 million values) to a state request", service.url("/transfer/send"), &basic,
         tinyValues(stateHead, 23 << 20)},
    };
    for (const Case& c : cases) {
        const auto [status, peak] = postAndPeak(service, c.url, *c.headers, c.body);
        std::printf("  %-48s status %d, peak %.1f MiB\n", c.what, status, peak / 1024.0);
    }
    service.stop();
    return 0;
}

int keyWalk(int addresses) {
    ServiceProcess service({}, {}, true);
    const Device owner = service.newDevice();
    const std::string key = createKey(service, owner, 600);
    // Devices are free: one per ten guesses, so that only the limits per network and of the
    // whole service can stop the walk.
    std::vector<Device> devices;
    for (int i = 0; i < (addresses + 9) / 10; ++i) {
        const Json::Value made = service.api("device/create", Json::objectValue).json();
        devices.push_back({made["device_id"].asString(), made["password"].asString(), ""});
    }
    std::atomic<int> next{0}, answered{0}, braked{0}, found{0}, failed{0};
    const auto began = Clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&] {
            for (int i; (i = next++) < addresses;) {
                // 127.A.B.1 with A.B from the address's number: each in a /24 of its own.
                const int network = 256 + i;
                const std::string source =
                    "127." + std::to_string(network >> 8) + "." + std::to_string(network & 255) + ".1";
                char guess[8];
                std::snprintf(guess, sizeof guess, "%06d", (i * 7919 + 13) % 1000000);
                if (guess == key)
                    continue;
                const Device& device = devices[static_cast<size_t>(i / 10)];
                const auto r = service.request("POST", service.url("/transfer/recv"),
                                               jsonText(stateBody(guess, Json::nullValue)),
                                               {basicAuth(device), "Content-Type: application/json"}, source);
                if (r.status == 429)
                    ++braked;
                else if (r.status == 200 && r.json()["state"].asString() == "wrong_key")
                    ++answered;
                else if (r.status == 200)
                    ++found;
                else
                    ++failed;
            }
        });
    for (auto& worker : workers)
        worker.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    // The service answers at most its brake's worth of wrong keys per window whatever the
    // attack's speed: a run shorter than the window still counts as one whole window.
    const double perTenMinutes = answered * 600.0 / std::max(seconds, 60.0);
    const double chance = 1.0 - std::pow(1.0 - 1e-6, perTenMinutes);
    std::printf("key walk from %d addresses in %d /24 networks, %zu devices (item: keys walked from many "
                "addresses)\n",
                addresses, addresses, devices.size());
    std::printf("  %.1f s: %d wrong keys answered, %d refused by the limits (429), %d other, %d hits\n",
                seconds, answered.load(), braked.load(), failed.load(), found.load());
    std::printf("  extrapolated: %.0f guesses answered per ten minutes; chance of finding one given live "
                "six-digit key in its ten-minute lifetime: %.2f %%\n",
                perTenMinutes, 100.0 * chance);
    std::printf("  (per-address limits alone, 10 a minute each: %.0f guesses, %.1f %%)\n",
                addresses * 10.0 * 10.0, 100.0 * (1.0 - std::pow(1.0 - 1e-6, addresses * 100.0)));
    service.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int held = argc > 1 ? std::atoi(argv[1]) : 8;
    const int addresses = argc > 2 ? std::atoi(argv[2]) : 4096;
    int status = heldRequests(held);
    status |= tinyValueBodies();
    status |= keyWalk(addresses);
    return status;
}
