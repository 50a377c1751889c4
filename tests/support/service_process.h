// Starts trivane-service as a child process on a free port and talks HTTPS to it.
#pragma once

#include "support/api_key.h"
#include "support/temp_folder.h"

#include <cstdint>
#include <json/value.h>
#include <json/writer.h>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace servicetest {

inline const char* kApiKey = test_support::apiKey;

struct HttpResult {
    long status = 0; // 0: no answer
    std::string body;
    std::map<std::string, std::string> headers; // lower-case names
    Json::Value json() const;
};

struct Device {
    std::string id;
    std::string password;
    std::string token;
};

class ServiceProcess {
public:
    // Starts with a fresh data folder unless `dataDir` is given. The service's error
    // output is kept and shown when the test failed; with `quiet` it is never shown
    // (benchmarks print their own lines).
    explicit ServiceProcess(std::vector<std::string> options = {}, std::string dataDir = {},
                            bool quiet = false);
    // A service started elsewhere (a cluster's node or balancer), at 127.0.0.1:`port`: requests
    // only; nothing is started or stopped.
    struct Running {
        int port = 0;
        std::string caFile;
    };
    explicit ServiceProcess(Running running);
    ~ServiceProcess(); // stops it as stop() does

    // Ends the process with SIGTERM, waiting up to a minute before it is killed; returns its
    // exit status. Fails the running test when the service did not end with status 0 or its
    // sanitizer reported something: a leak or a fault at shutdown is a fault like any other.
    int stop();
    // What the service wrote to stderr so far.
    std::string errorText() const;
    void start();
    // Moves the service's clock `seconds` ahead for everything it dates: token and key lifetimes,
    // announcements, guess windows, the push "recent" window. Timers still wait on the real clock.
    void moveClock(double seconds);

    std::string url(const std::string& path) const;
    const std::string& dataDir() const { return dataDir_; }
    const std::string& caFile() const { return caFile_; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

    // The postgresql:// address it keeps its records at; empty on SQLite.
    std::string database() const;
    // Everything the service keeps in its database, as bytes to search: the SQLite file and its
    // log, or a dump of its PostgreSQL database.
    std::string storedRecords() const;

    // Runs `trivane-service --add-user ID` on this data folder.
    void addUser(const std::string& id, const std::string& password);

    // A JSON POST to /api/v1/<endpoint> with the API key and optional bearer token.
    HttpResult api(const std::string& endpoint, const Json::Value& body, const std::string& token = {}) const;
    // `source` picks the loopback address the request comes from (any of 127.0.0.0/8).
    HttpResult apiFrom(const std::string& source, const std::string& endpoint, const Json::Value& body,
                       const std::string& token) const;
    Device newDevice(const std::string& profileName = "test device") const;
    // Registers `user` (when new) and signs the device in: its token becomes a user token.
    void signIn(Device& device, const std::string& user, const std::string& password = "secret pass") const;
    // One poll of the push channel with a Bearer token.
    HttpResult pushPoll(const std::string& token) const;
    // A state request to /transfer/send or /transfer/recv with Basic device credentials.
    HttpResult state(const Device& device, bool sending, const Json::Value& body) const;

    HttpResult request(const std::string& method, const std::string& url, const std::string& body,
                       const std::vector<std::string>& headers, const std::string& source = {}) const;

private:
    std::vector<std::string> options_;
    bool quiet_ = false;
    int starts_ = 0;
    std::unique_ptr<test_support::TempFolder> ownDataDir_;
    test_support::TempFolder logDir_{"trivane-service-log"};
    std::string errorFile_; // the service's stderr
    std::string dataDir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string caFile_;
    double clockOffset_ = 0;
};

std::string jsonText(const Json::Value& v);
// One entry of a file list: name, size and a fixed modification time.
Json::Value fileEntry(const std::string& name, uint64_t size);
// A list of one five-byte file, "a.txt": enough for a key whose contents do not matter.
Json::Value oneFileList();
// A state request body: key, state and the file list `files`, when not null.
Json::Value fileStateBody(const std::string& key, const std::string& state, const Json::Value& files);
std::string basicAuth(const Device& device);
// `size` bytes of a fixed pattern that differs per offset.
std::string patternBytes(size_t size, unsigned seed = 1);
// `text` is `prefix` followed by 128 random bits in hexadecimal.
bool isPrefixAndRandomPath(const std::string& text, const std::string& prefix);
bool consistsOf(const std::string& text, const std::string& alphabet, size_t length);
std::string replaceAll(std::string text, const std::string& from, const std::string& to);
// `token` with its first character changed: a token the service never issued.
std::string forged(const std::string& token);

} // namespace servicetest
