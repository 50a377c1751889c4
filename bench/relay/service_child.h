// The reference service (the tests' service process, its errors dropped) and
// the few HTTPS calls a benchmark needs to set up transfers through it.
#pragma once

#include "support/service_process.h"

#include <json/value.h>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

extern const char* const kBenchApiKey;

struct BenchDevice {
    std::string id, password, token;
    std::string basicAuthorization() const; // "Authorization: Basic ..."
};

class ServiceChild {
public:
    // Starts the service on 127.0.0.1:0 with data in `dataDir` and the extra `options`.
    ServiceChild(const std::string& dataDir, const std::vector<std::string>& options);
    ~ServiceChild();
    bool running() const { return service_ != nullptr; }

    pid_t pid() const;
    const std::string& caFile() const { return caFile_; }
    const std::string& dataDir() const { return dataDir_; }
    std::string origin() const; // https://127.0.0.1:PORT
    std::string hostPort() const;
    // The service's peak resident memory so far (VmHWM), in KiB; 0 when unknown.
    long peakKib() const;

    BenchDevice newDevice() const;
    // A direct key for one file of `size` bytes owned by `owner`; empty on failure.
    std::string createKey(const BenchDevice& owner, unsigned long long size, int lifetimeSeconds) const;
    // The JSON answer of a state request (null when there was none).
    Json::Value state(const BenchDevice& device, bool sending, const Json::Value& body) const;

    // POST of `body` with `headers`; the status (0: no answer) and the parsed JSON answer.
    long post(const std::string& path, const std::string& body, const std::vector<std::string>& headers,
              Json::Value& answer) const;

private:
    std::unique_ptr<servicetest::ServiceProcess> service_;
    std::string dataDir_, caFile_;
};

std::string compactJson(const Json::Value& value);
// The state request body of one side: "transfer" with the sender's file list, if any.
Json::Value stateRequest(const std::string& key, const Json::Value& files = Json::nullValue);
Json::Value oneFile(const std::string& name, unsigned long long size);
