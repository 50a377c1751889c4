/*
 * Gives long URLs short random codes and resolves them until they expire. When the store shares
 * web records, every call is passed on to it and no local database is opened. Otherwise the links
 * live in an SQLite table guarded by the lock, one row per URL.
 */
#include "api/ShortLinks.h"

#include "parse/Secrets.h"
#include "store/SqliteStatement.h"
#include "store/Store.h"

#include <sqlite3.h>

namespace trivane::service {

namespace {

constexpr int kCodeLength = 8;

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied before sqlite3_free releases the message.
        std::string text = error ? error : "unknown";
        sqlite3_free(error);
        throw std::runtime_error("SQL: " + text);
    }
}

} // namespace

ShortLinks::ShortLinks(const std::string& databasePath, Store& store) {
    if (store.sharesWebRecords()) {
        shared_ = &store;
        return;
    }
    db_ = openDatabase(databasePath);
    exec(db_, "PRAGMA journal_mode=WAL");
    exec(db_, "CREATE TABLE IF NOT EXISTS short_links (code TEXT PRIMARY KEY, long_url TEXT NOT NULL UNIQUE, "
              "expires INTEGER NOT NULL)");
}

ShortLinks::~ShortLinks() {
    if (db_)
        sqlite3_close(db_);
}

std::string ShortLinks::shorten(const std::string& longUrl, int64_t expires) {
    if (shared_)
        return shared_->shortenLink(longUrl, expires, [] { return randomText(kCodeLength); });
    std::lock_guard g(lock_);
    {
        Statement find(db_, "SELECT code FROM short_links WHERE long_url = ?");
        find.bind(1, longUrl);
        // A known URL keeps its code and takes the new expiry, even an earlier one. A row that has
        // expired but is not yet purged comes back to life under its old code.
        if (find.step()) {
            std::string code = find.text(0);
            Statement(db_, "UPDATE short_links SET expires = ? WHERE code = ?")
                .bind(1, expires)
                .bind(2, code)
                .step();
            return code;
        }
    }
    // The lock is held since the lookup, so another thread using this object cannot add the same
    // URL in between.
    for (;;) {
        std::string code = randomText(kCodeLength);
        try {
            Statement(db_, "INSERT INTO short_links (code, long_url, expires) VALUES (?, ?, ?)")
                .bind(1, code)
                .bind(2, longUrl)
                .bind(3, expires)
                .step();
            return code;
        } catch (const std::logic_error&) {
            // The code is taken; draw another.
        }
    }
}

std::optional<std::string> ShortLinks::resolve(const std::string& code, int64_t now) {
    if (shared_)
        return shared_->followShortLink(code, now);
    std::lock_guard g(lock_);
    // A link ends at the second it expires: `expires > now` here and `expires <= now` in purge()
    // are exact opposites, so purging removes no link that still resolves.
    Statement find(db_, "SELECT long_url FROM short_links WHERE code = ? AND expires > ?");
    find.bind(1, code).bind(2, now);
    if (!find.step())
        return std::nullopt;
    return find.text(0);
}

void ShortLinks::purge(int64_t now) {
    if (shared_)
        return shared_->purgeShortLinks(now);
    std::lock_guard g(lock_);
    Statement(db_, "DELETE FROM short_links WHERE expires <= ?").bind(1, now).step();
}

} // namespace trivane::service
