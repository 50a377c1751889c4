/*
 * Brings a database from any earlier version up to the last step listed here. migrateSchema takes
 * a lock, reads the highest version recorded in schema_versions and runs the later steps in order,
 * recording each one as it goes. Everything runs on the one connection passed in, because a
 * PostgreSQL advisory lock of this kind belongs to the session that took it.
 */
#include "store/PostgresSchema.h"

#include <iterator>
#include <string>

namespace trivane::service {

namespace {

// Versions must rise in array order, since a step numbered at or below the one just applied is
// skipped. In the first step, the unique index on lower(id) makes user ids that differ only in
// case collide, which the primary key alone would allow.
constexpr SchemaStep kSteps[] = {
    {1, R"(
CREATE TABLE devices (id TEXT PRIMARY KEY, password_hash TEXT NOT NULL, description TEXT NOT NULL,
    created BIGINT NOT NULL DEFAULT extract(epoch FROM now())::BIGINT);
CREATE TABLE users (id TEXT PRIMARY KEY, password_hash TEXT NOT NULL, user_name TEXT NOT NULL DEFAULT '');
CREATE UNIQUE INDEX users_by_folded_id ON users (lower(id));
CREATE TABLE tokens (hash TEXT PRIMARY KEY, device_id TEXT NOT NULL, user_id TEXT NOT NULL,
    expires BIGINT NOT NULL);
CREATE INDEX tokens_by_user ON tokens (lower(user_id));
CREATE INDEX tokens_by_expiry ON tokens (expires);
CREATE TABLE keys (key TEXT PRIMARY KEY, owner_device TEXT NOT NULL, owner_user TEXT NOT NULL,
    async BOOLEAN NOT NULL, secure BOOLEAN NOT NULL, files TEXT NOT NULL, created BIGINT NOT NULL,
    expires BIGINT NOT NULL, upload_token TEXT NOT NULL, download_token TEXT NOT NULL,
    upload_complete BOOLEAN NOT NULL);
CREATE INDEX keys_by_expiry ON keys (expires);
CREATE INDEX keys_by_upload_token ON keys (upload_token) WHERE upload_token <> '';
CREATE INDEX keys_by_download_token ON keys (download_token) WHERE download_token <> '';
CREATE TABLE pushes (id BIGSERIAL PRIMARY KEY, device_id TEXT NOT NULL, message TEXT NOT NULL,
    created BIGINT NOT NULL DEFAULT extract(epoch FROM now())::BIGINT);
CREATE INDEX pushes_by_device ON pushes (device_id, id);
CREATE TABLE account_devices (device_id TEXT PRIMARY KEY, user_id TEXT NOT NULL, joined BIGINT NOT NULL);
CREATE INDEX account_devices_by_user ON account_devices (user_id, joined);
CREATE TABLE nearby (device_id TEXT PRIMARY KEY, device_ip TEXT NOT NULL, bssid TEXT NOT NULL,
    request_address TEXT NOT NULL, expires BIGINT NOT NULL);
CREATE TABLE device_requests (key TEXT PRIMARY KEY, action TEXT NOT NULL, requester TEXT NOT NULL,
    sender TEXT NOT NULL, receiver TEXT NOT NULL, dest_dir TEXT NOT NULL, paths TEXT NOT NULL,
    registered BOOLEAN NOT NULL);
)"},
    // Keys remember the node that holds their transfer session.
    {2, R"(
ALTER TABLE keys ADD COLUMN node TEXT NOT NULL DEFAULT '';
)"},
    // Wrong guesses of every node, each counted until its window has passed.
    {3, R"(
CREATE TABLE guesses (name TEXT NOT NULL, counted_until TIMESTAMPTZ NOT NULL);
CREATE INDEX guesses_by_name ON guesses (name, counted_until);
CREATE INDEX guesses_by_end ON guesses (counted_until);
)"},
    // Short links and analytics hits, which any node answers or adds to.
    {4, R"(
CREATE TABLE short_links (code TEXT PRIMARY KEY, long_url TEXT NOT NULL UNIQUE, expires BIGINT NOT NULL);
CREATE INDEX short_links_by_expiry ON short_links (expires);
CREATE TABLE analytics_hits (id BIGSERIAL PRIMARY KEY,
    received BIGINT NOT NULL DEFAULT extract(epoch FROM now())::BIGINT, hit_type TEXT NOT NULL,
    client_id TEXT NOT NULL, payload TEXT NOT NULL, params TEXT NOT NULL);
CREATE INDEX analytics_hits_by_received ON analytics_hits (received);
)"},
};

} // namespace

int migrateSchema(PgConnection& c) {
    const std::string lock = std::to_string(static_cast<int64_t>(AdvisoryLock::Migration));
    // This waits without a time limit, and the lock outlasts the transactions below until it is
    // released.
    c.exec("SELECT pg_advisory_lock($1)", {lock});
    try {
        c.exec("CREATE TABLE IF NOT EXISTS schema_versions (version INTEGER PRIMARY KEY, "
               "applied TIMESTAMPTZ NOT NULL DEFAULT now())");
        // A new database has no rows here, and coalesce turns that into version 0.
        int version =
            static_cast<int>(c.exec("SELECT coalesce(max(version), 0) FROM schema_versions").integer(0, 0));
        // A database at version 2 runs steps 3 and 4 and returns 4; one already past the last step
        // is left alone and its own version returned.
        for (const auto& step : kSteps) {
            if (step.version <= version)
                continue;
            // PostgreSQL rolls back table changes too, so a failed step leaves neither its tables
            // nor its version row and is tried again at the next start.
            c.transaction([&] {
                c.script(step.sql);
                c.exec("INSERT INTO schema_versions (version) VALUES ($1)", {std::to_string(step.version)});
            });
            version = step.version;
        }
        c.exec("SELECT pg_advisory_unlock($1)", {lock});
        return version;
    } catch (...) {
        // A failure to unlock is swallowed so that the caller sees the original error; if the
        // session has ended, the server has already released the lock.
        try {
            c.exec("SELECT pg_advisory_unlock($1)", {lock});
        } catch (...) {
        }
        throw;
    }
}

} // namespace trivane::service
