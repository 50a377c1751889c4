// The PostgreSQL schema as numbered steps. A step once released is never edited: a change is a new
// step at the end. Every node brings the database up to date at start, one node at a time.
#pragma once

#include "store/PgPool.h"

namespace trivane::service {

struct SchemaStep {
    int version;
    const char* sql;
};

// Applies the steps the database has not seen, each in its own transaction, under an advisory lock
// that makes other nodes starting at the same moment wait. Returns the version reached.
int migrateSchema(PgConnection& c);

// The advisory-lock ids this service takes; other applications sharing the database keep clear.
enum class AdvisoryLock : int64_t { Migration = 0x7472697601, Cleanup = 0x7472697602 };

} // namespace trivane::service
