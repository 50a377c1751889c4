// The REST API under /api/v1/: a table of endpoints, each with the credentials it needs.
#pragma once

#include "api/Context.h"
#include "http/Http.h"
#include "parse/RequestMembers.h"

#include <functional>
#include <json/value.h>
#include <string>
#include <vector>

namespace trivane::service {

enum class ApiAuth {
    ApiKeyOnly, // the "Moravel-Key" header alone
    Device,     // Basic device id and device password
    Token,      // Bearer access token
    User,       // Bearer access token of a signed-in user
};

struct ApiCall {
    const Request& request;
    Json::Value body;
    Identity who;
    std::string tokenHash; // of the Bearer token, when one was used
    std::string argument;  // text after "endpoint/" for endpoints that take one
};

struct Endpoint {
    std::string name;
    bool takesArgument;
    ApiAuth auth;
    std::function<Response(ApiCall&)> handler;
};

// Told when a key stops being valid or its files change, so transfers and storage follow.
class KeyObserver {
public:
    virtual ~KeyObserver() = default;
    virtual void keyRemoved(const KeyRecord& record) = 0;
    virtual void keyFilesReplaced(const KeyRecord& record) = 0;
    virtual bool keyInUse(const std::string& key) = 0;
};

class Api {
public:
    explicit Api(Context& context) : context_(context) {}
    void add(Endpoint endpoint) { endpoints_.push_back(std::move(endpoint)); }
    // `path` is what follows /api/v1/.
    Response handle(const Request& request, const std::string& path);

private:
    Context& context_;
    std::vector<Endpoint> endpoints_;
};

void addDeviceEndpoints(Api& api, Context& context);
void addKeyEndpoints(Api& api, Context& context, KeyObserver& observer);
void addAccountEndpoints(Api& api, Context& context);
void addNearbyEndpoints(Api& api, Context& context);
void addMyDeviceEndpoints(Api& api, Context& context, KeyObserver& observer);

// How a device is shown to others: "profile_name", "device_name", "device_id", "os_type".
Json::Value deviceRecord(Context& context, const std::string& deviceId);

// Credentials shared with the transfer server.
std::optional<std::string> basicDeviceId(Context& context, const Request& request);

Response jsonReply(const Json::Value& value);
Response errorReply(int status, const char* error);
// What a stopping node answers instead of making a key or holding a state request: a status the
// client retries, with the connection closed so that the retry may reach another node.
Response retryElsewhereReply();

} // namespace trivane::service
