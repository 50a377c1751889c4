// The usage-statistics collector: the desktop program posts one hit per request to /collect in the
// form encoding of the analytics measurement protocol (version 1); each accepted hit is kept in the
// service's database, in its own table, with its parameters in the order they arrived. Anyone may
// post, so what is kept is bounded: each field to the protocol's length for it, a hit to a number of
// fields, and the table to the newest hits within a retention time.
#pragma once

#include "http/Http.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

struct sqlite3;

namespace trivane::service {

class Store;

class AnalyticsHits {
public:
    // Opens its own connection to the service's database and creates its table when missing, or
    // keeps the hits in `store` when several nodes share it; keeps at most `maxHits` hits, none
    // older than `retention`.
    AnalyticsHits(const std::string& databasePath, Store& store, int64_t maxHits,
                  std::chrono::seconds retention);
    ~AnalyticsHits();
    AnalyticsHits(const AnalyticsHits&) = delete;
    AnalyticsHits& operator=(const AnalyticsHits&) = delete;

    static constexpr const char* kPath = "/collect";
    // The largest hit the protocol allows.
    static constexpr size_t kMaxHitBytes = 8192;
    // Fields of one hit, and the length of a field's name; values have the protocol's lengths.
    static constexpr size_t kMaxFields = 128;
    static constexpr size_t kMaxNameBytes = 32;

    // POST /collect: 200 with a 1 × 1 GIF for a stored hit; 400 for a body that is not a hit, 413 past
    // a size limit (the body's, a field's or the number of fields).
    Response collect(const Request& request);
    // Drops the hits older than the retention; part of the service's periodic purge.
    void purge(int64_t now);

private:
    sqlite3* db_ = nullptr;
    Store* shared_ = nullptr;
    int64_t maxHits_;
    std::chrono::seconds retention_;
    std::mutex lock_;
};

} // namespace trivane::service
