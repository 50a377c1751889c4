// The pieces of an end-to-end test: a service process, clients with config
// folders of their own, temporary folders and file-tree comparison.
#pragma once

#include "support/api_key.h"
#include "support/process.h"
#include "support/service_process.h"
#include "support/temp_folder.h"

#include <json/value.h>

#include <filesystem>
#include <memory>

namespace e2e {

namespace fs = std::filesystem;

inline constexpr const char* apiKey = test_support::apiKey;

struct TempFolder : test_support::TempFolder {
    TempFolder() : test_support::TempFolder("trivane-e2e") {}
};

// trivane-service on 127.0.0.1 with a fresh data folder; `options` are added
// (--mode relay, --direct-key-lifetime 2, ...). With TRIVANE_TEST_CLUSTER naming scripts/cluster
// it is a whole cluster instead, every node given `options`, and `address` is its balancer's.
class Service {
public:
    explicit Service(std::vector<std::string> options = {});
    ~Service();          // a cluster is asked to stop and waited for
    std::string address; // 127.0.0.1:PORT
    std::string caFile;

private:
    std::unique_ptr<servicetest::ServiceProcess> process_;
    std::unique_ptr<Process> cluster_;
};

class Client {
public:
    // A client of `service` whose settings and credentials live in `home`/trivane.
    Client(const Service& service, fs::path home);
    std::unique_ptr<Process> start(std::vector<std::string> arguments) const;
    // The same, run in `folder` with HOME there too, as a user starts it in a home folder.
    std::unique_ptr<Process> startAtHome(const fs::path& folder, std::vector<std::string> arguments) const;
    // Runs to the end; fails the test when it takes longer than `timeout`.
    struct Result {
        int status = -1;
        std::vector<std::string> lines;
        std::string errors;
    };
    Result run(std::vector<std::string> arguments, std::chrono::seconds timeout = 120s) const;
    // Runs with `secret` on a pipe the client inherits (--password-fd), as a script passes it.
    Result runWithPassword(std::vector<std::string> arguments, const std::string& secret) const;
    // The device id the client keeps, "" before its first run.
    std::string deviceId() const;
    const fs::path& home() const { return home_; }

private:
    fs::path home_;
};

// The JSON event of a --json line; a null value for other lines.
Json::Value event(const std::string& line);
// The first line of `process` that is the JSON event `name` and satisfies `match`.
std::optional<Json::Value> waitForEvent(Process& process, const std::string& name,
                                        std::chrono::milliseconds timeout,
                                        const std::function<bool(const Json::Value&)>& match = {});
std::vector<Json::Value> events(const std::vector<std::string>& lines, const std::string& name);

std::string randomBytes(size_t size, unsigned seed);
void writeFile(const fs::path& path, const std::string& content);
std::string readFile(const fs::path& path);
// "" when both trees hold the same files with the same bytes, else what differs.
std::string treeDifference(const fs::path& expected, const fs::path& actual);
// Every path under `folder`, relative, sorted.
std::vector<std::string> listTree(const fs::path& folder);

} // namespace e2e
