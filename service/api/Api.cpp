/*
 * Routes an API request to its handler and builds the replies that the handlers share. A request
 * must be a POST with an accepted key header before the endpoint table is read. The first entry
 * that fits the path is taken, the body is parsed, and the caller's credentials become the
 * identity in the ApiCall given to the handler. A failure on the way is answered with an error
 * reply and the handler does not run.
 */
#include "api/Api.h"

#include "common/Json.h"
#include "common/Log.h"
#include "parse/Secrets.h"

namespace trivane::service {

Response jsonReply(const Json::Value& value) {
    return jsonResponse(200, writeJson(value));
}

Response errorReply(int status, const char* error) {
    Json::Value v;
    v["error"] = error;
    return jsonResponse(status, writeJson(v));
}

Response retryElsewhereReply() {
    Response response = errorReply(503, "draining");
    response.headers.emplace_back("Retry-After", "1");
    response.headers.emplace_back("Connection", "close");
    return response;
}

// Gives the device id only once the store has matched it with the hash of the password. The text
// is split at its first colon, so a password may hold more of them: "ab:c:d" is id "ab" and
// password "c:d". An empty id is refused.
std::optional<std::string> basicDeviceId(Context& context, const Request& request) {
    std::string auth = request.header("authorization");
    if (!auth.starts_with("Basic "))
        return std::nullopt;
    auto decoded = base64Decode(auth.substr(6));
    if (!decoded)
        return std::nullopt;
    auto colon = decoded->find(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    std::string id = decoded->substr(0, colon);
    if (!context.store->deviceMatches(id, sha256Hex(decoded->substr(colon + 1))))
        return std::nullopt;
    return id;
}

namespace {

bool apiKeyAccepted(const Context& context, const Request& request) {
    std::string offered = request.header("moravel-key");
    bool accepted = false;
    // The loop goes on after a match, so its duration does not tell which key fitted.
    for (const auto& key : context.config.apiKeys)
        accepted |= constantTimeEqual(offered, key);
    return accepted && !offered.empty();
}

} // namespace

Response Api::handle(const Request& request, const std::string& path) {
    if (request.method != "POST")
        return errorReply(405, "method_not_allowed");
    if (!apiKeyAccepted(context_, request))
        return errorReply(403, "invalid_api_key");

    for (const auto& endpoint : endpoints_) {
        std::string argument;
        if (endpoint.takesArgument) {
            // For "key/search", the path "key/search/123" gives the argument "123"; "key/search/"
            // has none, is passed over and ends as a 404.
            if (!path.starts_with(endpoint.name + "/") || path.size() == endpoint.name.size() + 1)
                continue;
            argument = path.substr(endpoint.name.size() + 1);
        } else if (path != endpoint.name) {
            continue;
        }
        auto body = parseJsonObject(request.body,
                                    carriesFileList(request.path) ? kMaxListJsonValues : kMaxJsonValues);
        if (!body)
            return errorReply(400, "invalid_json");
        ApiCall call{request, std::move(*body), {}, {}, std::move(argument)};
        if (endpoint.auth == ApiAuth::Device) {
            auto id = basicDeviceId(context_, request);
            if (!id)
                return errorReply(401, "unauthorized");
            call.who.deviceId = *id;
        } else if (endpoint.auth == ApiAuth::Token || endpoint.auth == ApiAuth::User) {
            std::string auth = request.header("authorization");
            if (!auth.starts_with("Bearer "))
                return errorReply(401, "unauthorized");
            call.tokenHash = sha256Hex(auth.substr(7));
            auto who = context_.store->findToken(call.tokenHash, unixNow());
            // A token issued to a device alone has an empty user id, which is not enough for a
            // User endpoint.
            if (!who || (endpoint.auth == ApiAuth::User && who->userId.empty()))
                return errorReply(401, "unauthorized");
            call.who = *who;
        }
        return endpoint.handler(call);
    }
    return errorReply(404, "no_such_endpoint");
}

} // namespace trivane::service
