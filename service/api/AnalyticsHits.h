// The usage-statistics collector: the desktop program posts one hit per request to /collect in the
// form encoding of the analytics measurement protocol (version 1); each accepted hit is kept in the
// service's database, in its own table, with its parameters in the order they arrived.
#pragma once

#include "http/Http.h"

#include <mutex>
#include <string>

struct sqlite3;

namespace trivane::service {

class AnalyticsHits {
public:
    // Opens its own connection to the service's database and creates its table when missing.
    explicit AnalyticsHits(const std::string& databasePath);
    ~AnalyticsHits();
    AnalyticsHits(const AnalyticsHits&) = delete;
    AnalyticsHits& operator=(const AnalyticsHits&) = delete;

    static constexpr const char* kPath = "/collect";
    // The largest hit the protocol allows.
    static constexpr size_t kMaxHitBytes = 8192;

    // POST /collect: 200 with a 1 × 1 GIF for a stored hit; 400 for a body that is not a hit, 413 past
    // the size limit.
    Response collect(const Request& request);

private:
    sqlite3* db_ = nullptr;
    std::mutex lock_;
};

} // namespace trivane::service
