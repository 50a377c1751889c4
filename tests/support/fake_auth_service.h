// A small in-memory service for credential tests: it issues devices and
// tokens, checks the API key and the Authorization header like the real
// service, and can be told to misbehave.
#pragma once

#include "support/api_key.h"
#include "support/scripted_server.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace testing_support {

class FakeAuthService {
public:
    static constexpr const char* apiKey = test_support::apiKey;
    static constexpr const char* userId = "alice";

    explicit FakeAuthService(std::string userPassword = "user-secret");
    // Stops serving before the state the handlers use goes away.
    ~FakeAuthService() { server.stop(); }

    std::string apiBase() const { return server.baseUrl() + "api/v1/"; }
    std::vector<std::string> paths() const; // "/api/v1/" stripped

    // Knobs, set before the requests they affect.
    std::string nextDevicePassword = "device-secret";
    std::string nextTokenPrefix = "token-";
    bool omitDevicePassword = false;       // "device/create" answers without "password"
    std::atomic<int> rejectOwnRequests{0}; // the next N own requests get 401
    std::chrono::milliseconds createDelay{0};

    // Answers requests before the service's own rules when it returns a reply
    // (transfer servers, peers and task endpoints of a test).
    std::function<std::optional<ScriptedReply>(const RecordedRequest&)> extraHandler;

    void forgetDevices(); // "auth/device" then answers 401 for every known device
    void revokeTokens();  // every token issued so far becomes invalid

    ScriptedServer server;

private:
    ScriptedReply handle(const RecordedRequest& request);
    std::string issueToken(const std::string& owner);

    std::string userPassword_;
    std::mutex mutex_;
    std::map<std::string, std::string> devices_; // id -> password
    std::set<std::string> tokens_;
    int nextDevice_ = 1;
    int nextToken_ = 1;
};

} // namespace testing_support
