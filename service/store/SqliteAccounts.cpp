// Users, the devices of each account and the nearby announcements.
#include "store/SqliteStatement.h"
#include "store/SqliteStore.h"

namespace trivane::service {

// Keeps users, the account of each device and the nearby announcements in three SQLite tables. The
// SqliteStore constructor calls createAccountTables after creating the users table, which the
// ALTER TABLE here needs. The public methods hold lock_ for the whole call, while the two schema
// helpers take no lock. The device id is the primary key of both account_devices and nearby, so a
// device has at most one account and one announcement, and a later write replaces the earlier one.
void SqliteStore::createAccountTables() {
    // SQLite has no IF NOT EXISTS for columns, so without this test the second start on the same
    // database would fail. The default is required too: a NOT NULL column can be added only with a
    // non-null default.
    if (!hasColumn("users", "user_name"))
        exec("ALTER TABLE users ADD COLUMN user_name TEXT NOT NULL DEFAULT ''");
    // SQLite uses this index only for queries that spell the expression the same way, lower(id).
    // It is not unique; the NOT EXISTS in addUser is what refuses an id that differs only in case.
    exec("CREATE INDEX IF NOT EXISTS users_by_folded_id ON users (lower(id))");
    exec("CREATE TABLE IF NOT EXISTS account_devices (device_id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
         "joined INTEGER NOT NULL)");
    exec("CREATE INDEX IF NOT EXISTS account_devices_by_user ON account_devices (user_id, joined)");
    exec("CREATE TABLE IF NOT EXISTS nearby (device_id TEXT PRIMARY KEY, device_ip TEXT NOT NULL, "
         "bssid TEXT NOT NULL, request_address TEXT NOT NULL, expires INTEGER NOT NULL)");
}

// The table name becomes part of the SQL text, so pass only literals. A table that does not exist
// yields no rows and so gives false.
bool SqliteStore::hasColumn(const char* table, const char* column) {
    Statement s(db_,
                (std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = ?").c_str());
    return s.bind(1, std::string(column)).step();
}

NewUser SqliteStore::addUser(const std::string& id, const std::string& passwordHash,
                             const std::string& userName) {
    std::lock_guard g(lock_);
    // Test and insert are one statement, so no other connection can add the same id between them.
    Statement(db_, "INSERT OR IGNORE INTO users (id, password_hash, user_name) "
                   "SELECT ?1, ?2, ?3 WHERE NOT EXISTS (SELECT 1 FROM users WHERE lower(id) = lower(?1))")
        .bind(1, id)
        .bind(2, passwordHash)
        .bind(3, userName)
        .step();
    if (sqlite3_changes(db_) == 1)
        return NewUser::Added;
    // Nothing was inserted, so find out why. With "Bob" stored, adding "Bob" finds the exact row
    // and gives IdTaken, while adding "bob" finds none and gives EmailTaken.
    Statement exact(db_, "SELECT 1 FROM users WHERE id = ?");
    return exact.bind(1, id).step() ? NewUser::IdTaken : NewUser::EmailTaken;
}

void SqliteStore::setUserPassword(const std::string& id, const std::string& passwordHash) {
    std::lock_guard g(lock_);
    // Ignores case as addUser does, so "bob" reaches the row stored as "Bob". SQLite's built-in
    // lower() folds ASCII letters only. An unknown id changes nothing and raises no error.
    Statement(db_, "UPDATE users SET password_hash = ? WHERE lower(id) = lower(?)")
        .bind(1, passwordHash)
        .bind(2, id)
        .step();
}

void SqliteStore::setUserName(const std::string& id, const std::string& userName) {
    std::lock_guard g(lock_);
    Statement(db_, "UPDATE users SET user_name = ? WHERE id = ?").bind(1, userName).bind(2, id).step();
}

void SqliteStore::joinAccount(const std::string& deviceId, const std::string& userId) {
    std::lock_guard g(lock_);
    // A device that already has an account is moved, and its join time is renewed, so it goes to
    // the end of the new account's list.
    Statement(db_,
              "INSERT INTO account_devices (device_id, user_id, joined) VALUES (?, ?, unixepoch()) "
              "ON CONFLICT (device_id) DO UPDATE SET user_id = excluded.user_id, joined = excluded.joined")
        .bind(1, deviceId)
        .bind(2, userId)
        .step();
}

void SqliteStore::leaveAccount(const std::string& deviceId, const std::string& userId) {
    std::lock_guard g(lock_);
    // The user id is part of the condition so that a late call cannot undo a move: once a device
    // has gone from account A to B, leaving A deletes nothing.
    Statement(db_, "DELETE FROM account_devices WHERE device_id = ? AND user_id = ?")
        .bind(1, deviceId)
        .bind(2, userId)
        .step();
}

std::string SqliteStore::accountOf(const std::string& deviceId) {
    std::lock_guard g(lock_);
    Statement s(db_, "SELECT user_id FROM account_devices WHERE device_id = ?");
    return s.bind(1, deviceId).step() ? s.text(0) : std::string();
}

std::vector<std::string> SqliteStore::accountDevices(const std::string& userId) {
    std::lock_guard g(lock_);
    // Join times are whole seconds, so device_id settles the order of devices that joined within
    // the same second.
    Statement s(db_, "SELECT device_id FROM account_devices WHERE user_id = ? ORDER BY joined, device_id");
    s.bind(1, userId);
    std::vector<std::string> out;
    while (s.step())
        out.push_back(s.text(0));
    return out;
}

void SqliteStore::publishNearby(const NearbyEntry& e, int64_t expires) {
    std::lock_guard g(lock_);
    Statement(db_, "INSERT OR REPLACE INTO nearby (device_id, device_ip, bssid, request_address, expires) "
                   "VALUES (?, ?, ?, ?, ?)")
        .bind(1, e.deviceId)
        .bind(2, e.deviceIp)
        .bind(3, e.bssid)
        .bind(4, e.requestAddress)
        .bind(5, expires)
        .step();
}

void SqliteStore::closeNearby(const std::string& deviceId) {
    std::lock_guard g(lock_);
    Statement(db_, "DELETE FROM nearby WHERE device_id = ?").bind(1, deviceId).step();
}

std::vector<NearbyEntry> SqliteStore::nearbyEntries(int64_t now) {
    std::lock_guard g(lock_);
    // Filters by expiry itself instead of relying on purgeTransient having run. An entry with
    // expires 100 is listed at 99 but no longer at 100.
    Statement s(db_, "SELECT device_id, device_ip, bssid, request_address FROM nearby WHERE expires > ? "
                     "ORDER BY device_id");
    s.bind(1, now);
    std::vector<NearbyEntry> out;
    while (s.step())
        out.push_back({s.text(0), s.text(1), s.text(2), s.text(3)});
    return out;
}

} // namespace trivane::service
