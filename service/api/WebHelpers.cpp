/*
 * Answers link shortening, short link visits and QR chart requests, and leaves other paths to the
 * caller by returning nullopt. A shortened link is stored through links_ with the expiry of its
 * upload's key; follow later looks the code up there and redirects the visitor.
 */
#include "api/WebHelpers.h"

#include "api/Api.h"
#include "api/QrChart.h"
#include "common/Json.h"

namespace trivane::service {

namespace {

constexpr const char* kShortenPath = "/shortener/v1/url";
constexpr const char* kShortLinkPrefix = "/s/";

} // namespace

// The store is dereferenced here, so the context must already hold one.
WebHelpers::WebHelpers(Context& context)
    : context_(context), links_(context.config.dataDir + "/short-links.db", *context.store) {}

std::optional<Response> WebHelpers::handle(const Request& request) {
    if (request.path == kShortenPath)
        return request.method == "POST" ? shorten(request) : errorReply(405, "method_not_allowed");
    // Another method on a short link path falls through to nullopt, while the two fixed paths
    // answer 405.
    if (request.path.starts_with(kShortLinkPrefix) && request.method == "GET")
        return follow(request.path.substr(3));
    if (request.path == "/chart")
        return request.method == "GET" ? chart(request) : errorReply(405, "method_not_allowed");
    return std::nullopt;
}

// Only the web links this service hands out for live stored uploads are shortened, so the short
// links cannot be used to send people anywhere else.
Response WebHelpers::shorten(const Request& request) {
    auto body = parseJsonObject(request.body);
    if (!body || !(*body)["longUrl"].isString())
        return errorReply(400, "invalid_json");
    const std::string longUrl = (*body)["longUrl"].asString();
    // With an empty token this is the part that links share, so what follows it in longUrl is
    // taken as the token.
    const std::string ownPrefix = context_.linkFor("");
    if (!longUrl.starts_with(ownPrefix))
        return errorReply(400, "foreign_link");
    const std::string token = longUrl.substr(ownPrefix.size());
    const int64_t now = unixNow();
    auto key = context_.store->findKeyByToken(token, false, now);
    // A slash, query or fragment after the token is refused, as is the key of a direct transfer.
    if (token.find_first_of("/?#") != std::string::npos || !key || !key->async)
        return errorReply(404, "unknown_link");
    links_.purge(now);
    Json::Value reply;
    reply["kind"] = "urlshortener#url";
    // The short link gets the key's own expiry, so it does not outlast the upload it leads to.
    reply["id"] = context_.linkBaseUrl() + kShortLinkPrefix + links_.shorten(longUrl, key->expires);
    reply["longUrl"] = longUrl;
    return jsonReply(reply);
}

Response WebHelpers::follow(const std::string& code) {
    auto longUrl = links_.resolve(code, unixNow());
    if (!longUrl)
        return textResponse(404, "This link does not exist or has expired.\n");
    Response response = textResponse(302, *longUrl + "\n");
    response.headers.emplace_back("Location", *longUrl);
    return response;
}

Response WebHelpers::chart(const Request& request) {
    std::string error;
    auto chart = parseQrChartQuery(request.query, error);
    if (!chart)
        return textResponse(400, error + "\n");
    // A well-formed query can still fail here, when its text needs more room than the image has.
    auto png = renderQrChartPng(*chart);
    if (!png)
        return textResponse(400, "the text does not fit the image size\n");
    Response response{200, "image/png", std::move(*png), {}, {}, {}};
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

} // namespace trivane::service
