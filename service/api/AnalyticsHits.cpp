#include "api/AnalyticsHits.h"

#include "api/Api.h"
#include "common/Log.h"
#include "parse/FormEncoding.h"
#include "store/SqliteStatement.h"
#include "store/Store.h"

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

// The protocol's longest values, in bytes; a field it names no length for takes the longest of these.
struct FieldLimit {
    const char* name;
    size_t bytes;
};
constexpr FieldLimit kFieldLimits[] = {
    {"dh", 100},   {"dt", 1500}, {"ec", 150},  {"ea", 500},  {"el", 500},  {"cn", 100},  {"cs", 100},
    {"cm", 50},    {"ck", 500},  {"cc", 500},  {"ci", 100},  {"an", 100},  {"aid", 150}, {"av", 100},
    {"aiid", 150}, {"exd", 150}, {"utc", 150}, {"utv", 500}, {"utl", 500}, {"sn", 50},   {"sa", 50},
    {"ti", 500},   {"ta", 500},  {"in", 500},  {"iv", 500},  {"ic", 500},  {"ul", 20},   {"de", 20},
    {"sr", 20},    {"vp", 20},   {"sd", 20},   {"fl", 20}};
constexpr size_t kLongestValue = 2048; // "dl", "dp", "dr", "cd" and the rest

size_t valueLimit(const std::string& name) {
    for (const auto& limit : kFieldLimits) {
        if (name == limit.name)
            return limit.bytes;
    }
    return kLongestValue;
}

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

AnalyticsHits::AnalyticsHits(const std::string& databasePath, Store& store, int64_t maxHits,
                             std::chrono::seconds retention)
    : maxHits_(maxHits), retention_(retention) {
    if (store.sharesWebRecords()) {
        shared_ = &store;
        return;
    }
    db_ = openDatabase(databasePath);
    Statement(db_, "CREATE TABLE IF NOT EXISTS analytics_hits (id INTEGER PRIMARY KEY, "
                   "received INTEGER NOT NULL DEFAULT (unixepoch()), hit_type TEXT NOT NULL, "
                   "client_id TEXT NOT NULL, payload TEXT NOT NULL, params TEXT NOT NULL)")
        .step();
}

AnalyticsHits::~AnalyticsHits() {
    if (db_)
        sqlite3_close(db_);
}

Response AnalyticsHits::collect(const Request& request) {
    if (request.body.size() > kMaxHitBytes)
        return errorReply(413, "hit_too_large");
    auto fields = parseForm(request.body);
    if (!fields || !isValidHit(*fields))
        return errorReply(400, "invalid_hit");
    if (fields->size() > kMaxFields)
        return errorReply(413, "too_many_fields");
    for (const auto& [name, value] : *fields) {
        if (name.size() > kMaxNameBytes || value.size() > valueLimit(name))
            return errorReply(413, "field_too_large");
    }

    Json::Value params = Json::arrayValue;
    for (const auto& [name, value] : *fields) {
        Json::Value pair = Json::arrayValue;
        pair.append(name);
        pair.append(value);
        params.append(pair);
    }
    const std::string* clientId = field(*fields, "cid");
    if (shared_) {
        shared_->addHit(*field(*fields, "t"), clientId ? *clientId : std::string(), request.body,
                        toJsonText(params), maxHits_);
    } else {
        std::lock_guard g(lock_);
        Statement(db_,
                  "INSERT INTO analytics_hits (hit_type, client_id, payload, params) VALUES (?, ?, ?, ?)")
            .bind(1, *field(*fields, "t"))
            .bind(2, clientId ? *clientId : std::string())
            .bind(3, request.body)
            .bind(4, toJsonText(params))
            .step();
        // Only the newest hits stay: ids grow by one per hit and only the oldest are ever removed.
        Statement(db_, "DELETE FROM analytics_hits WHERE id <= ?")
            .bind(1, static_cast<int64_t>(sqlite3_last_insert_rowid(db_)) - maxHits_)
            .step();
    }
    Response reply{200, "image/gif", std::string(std::begin(kPixel), std::end(kPixel)), {}, {}, {}};
    reply.headers.emplace_back("Cache-Control", "no-cache, no-store, must-revalidate");
    return reply;
}

void AnalyticsHits::purge(int64_t now) {
    if (shared_)
        return shared_->purgeHits(now - retention_.count());
    std::lock_guard g(lock_);
    Statement(db_, "DELETE FROM analytics_hits WHERE received <= ?").bind(1, now - retention_.count()).step();
}

} // namespace trivane::service
