#include "api/AnalyticsHits.h"

#include "api/Api.h"
#include "common/Log.h"
#include "parse/FormEncoding.h"
#include "store/SqliteStatement.h"

#include <algorithm>
#include <array>
#include <sqlite3.h>
#include <stdexcept>

namespace trivane::service {

namespace {

// What the collector answers for a stored hit: a transparent 1 × 1 GIF, as trackers expect.
constexpr unsigned char kPixel[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04,
                                    0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                    0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

constexpr std::array kHitTypes = {"pageview", "screenview", "event",     "transaction",
                                  "item",     "social",     "exception", "timing"};

const std::string* field(const FormFields& fields, const char* name) {
    // The last occurrence wins, as a form decoder that fills a map would do.
    const std::string* found = nullptr;
    for (const auto& [n, v] : fields) {
        if (n == name)
            found = &v;
    }
    return found;
}

bool nonEmpty(const FormFields& fields, const char* name) {
    const std::string* v = field(fields, name);
    return v && !v->empty();
}

// The protocol's checks: version 1, a property, a client, a known hit type and what that type needs.
bool isValidHit(const FormFields& fields) {
    const std::string* version = field(fields, "v");
    const std::string* type = field(fields, "t");
    if (!version || *version != "1" || !nonEmpty(fields, "tid") || !type)
        return false;
    // The client id may still be empty: the program reports before its device is registered.
    if (!field(fields, "cid") && !nonEmpty(fields, "uid"))
        return false;
    if (std::find(kHitTypes.begin(), kHitTypes.end(), *type) == kHitTypes.end())
        return false;
    if (*type == "event")
        return nonEmpty(fields, "ec") && nonEmpty(fields, "ea");
    if (*type == "screenview")
        return nonEmpty(fields, "cd");
    return true;
}

} // namespace

AnalyticsHits::AnalyticsHits(const std::string& databasePath) {
    db_ = openDatabase(databasePath);
    Statement(db_, "CREATE TABLE IF NOT EXISTS analytics_hits (id INTEGER PRIMARY KEY, "
                   "received INTEGER NOT NULL DEFAULT (unixepoch()), hit_type TEXT NOT NULL, "
                   "client_id TEXT NOT NULL, payload TEXT NOT NULL, params TEXT NOT NULL)")
        .step();
}

AnalyticsHits::~AnalyticsHits() {
    sqlite3_close(db_);
}

Response AnalyticsHits::collect(const Request& request) {
    if (request.body.size() > kMaxHitBytes)
        return errorReply(413, "hit_too_large");
    auto fields = parseForm(request.body);
    if (!fields || !isValidHit(*fields))
        return errorReply(400, "invalid_hit");

    Json::Value params = Json::arrayValue;
    for (const auto& [name, value] : *fields) {
        Json::Value pair = Json::arrayValue;
        pair.append(name);
        pair.append(value);
        params.append(pair);
    }
    const std::string* clientId = field(*fields, "cid");
    {
        std::lock_guard g(lock_);
        Statement(db_,
                  "INSERT INTO analytics_hits (hit_type, client_id, payload, params) VALUES (?, ?, ?, ?)")
            .bind(1, *field(*fields, "t"))
            .bind(2, clientId ? *clientId : std::string())
            .bind(3, request.body)
            .bind(4, toJsonText(params))
            .step();
    }
    Response reply{200, "image/gif", std::string(std::begin(kPixel), std::end(kPixel)), {}, {}, {}};
    reply.headers.emplace_back("Cache-Control", "no-cache, no-store, must-revalidate");
    return reply;
}

} // namespace trivane::service
