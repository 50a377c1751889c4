/*
 * Opens the database, creates its tables and implements the record methods for devices, users,
 * tokens and keys. A public call holds lock_ while it uses the database, so no other thread can
 * run a statement between a write and the sqlite3_changes that reports on it. The helpers exec and
 * insertKeyLocked take no lock themselves. Times are Unix seconds, and a token or key is live only
 * while its expires is greater than now. Key rows are read back through kKeyColumns and readKey,
 * with the file list held as JSON text.
 */
#include "store/SqliteStore.h"
#include "store/SqliteStatement.h"

#include <json/reader.h>
#include <json/writer.h>
#include <sqlite3.h>
#include <stdexcept>

namespace trivane::service {

namespace {

// readKey picks these columns by position, so a change of order or a new column has to be made in
// both places.
constexpr const char* kKeyColumns = "key, owner_device, owner_user, async, secure, files, created, expires, "
                                    "upload_token, download_token, upload_complete";

// Call only after step() has returned true, while the statement stands on a row.
KeyRecord readKey(Statement& s) {
    KeyRecord r;
    r.key = s.text(0);
    r.ownerDevice = s.text(1);
    r.ownerUser = s.text(2);
    r.async = s.integer(3) != 0;
    r.secure = s.integer(4) != 0;
    r.files = fromJsonText(s.text(5));
    r.created = s.integer(6);
    r.expires = s.integer(7);
    r.uploadToken = s.text(8);
    r.downloadToken = s.text(9);
    r.uploadComplete = s.integer(10) != 0;
    return r;
}

} // namespace

std::string toJsonText(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    // An empty indentation makes the writer put everything on one line.
    b["indentation"] = "";
    return Json::writeString(b, v);
}

Json::Value fromJsonText(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    // newCharReader passes ownership to the caller, so the unique_ptr is what frees the reader.
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &v, &errors))
        return Json::arrayValue;
    return v;
}

// Adds up the sizes in the file list. An entry without a size counts as 0, so 100, 250 and a
// missing size give 350; a negative or textual size makes asUInt64 throw.
uint64_t KeyRecord::totalSize() const {
    uint64_t total = 0;
    for (const auto& f : files)
        total += f["size"].asUInt64();
    return total;
}

SqliteStore::SqliteStore(const std::string& path) {
    db_ = openDatabase(path);
    // Write-ahead logging lets other connections read while one writes. The mode is stored in the
    // database file.
    exec("PRAGMA journal_mode=WAL");
    // With the write-ahead log this setting keeps the database consistent after a power cut,
    // though the last commits may be lost. It applies to the connection only, so it is set on
    // every open.
    exec("PRAGMA synchronous=NORMAL");
    // IF NOT EXISTS lets these statements run on every start, but it leaves an existing table as
    // it is. A column added later needs its own step, as user_name has in createAccountTables.
    exec("CREATE TABLE IF NOT EXISTS devices (id TEXT PRIMARY KEY, password_hash TEXT NOT NULL, "
         "description TEXT NOT NULL, created INTEGER NOT NULL DEFAULT (unixepoch()))");
    exec("CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, password_hash TEXT NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS tokens (hash TEXT PRIMARY KEY, device_id TEXT NOT NULL, "
         "user_id TEXT NOT NULL, expires INTEGER NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS keys (key TEXT PRIMARY KEY, owner_device TEXT NOT NULL, "
         "owner_user TEXT NOT NULL, async INTEGER NOT NULL, secure INTEGER NOT NULL, files TEXT NOT NULL, "
         "created INTEGER NOT NULL, expires INTEGER NOT NULL, upload_token TEXT NOT NULL, "
         "download_token TEXT NOT NULL, upload_complete INTEGER NOT NULL)");
    exec("CREATE INDEX IF NOT EXISTS keys_by_expiry ON keys (expires)");
    exec("CREATE TABLE IF NOT EXISTS pushes (id INTEGER PRIMARY KEY, device_id TEXT NOT NULL, "
         "message TEXT NOT NULL, created INTEGER NOT NULL DEFAULT (unixepoch()))");
    // Matches the query in oldestPush, so one device's messages come out in id order without a
    // sort.
    exec("CREATE INDEX IF NOT EXISTS pushes_by_device ON pushes (device_id, id)");
    // Has to follow the creation of users, because it may add a column to that table.
    createAccountTables();
    createRequestTables();
}

SqliteStore::~SqliteStore() {
    // sqlite3_close refuses to close while a prepared statement exists; the methods keep theirs as
    // locals, so these are finalized when the calls return.
    sqlite3_close(db_);
}

// For SQL without parameters. It does not take lock_: the constructor runs before the object is
// shared, and insertRequestKey already holds it.
void SqliteStore::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied first, because the message belongs to SQLite and is released on the next line.
        std::string text = error ? error : "unknown";
        sqlite3_free(error);
        throw std::runtime_error("SQL: " + text);
    }
}

void SqliteStore::createDevice(const std::string& id, const std::string& passwordHash,
                               const std::string& description) {
    std::lock_guard g(lock_);
    // A plain INSERT, so an id that already exists makes step() throw std::logic_error instead of
    // overwriting the device.
    Statement(db_, "INSERT INTO devices (id, password_hash, description) VALUES (?, ?, ?)")
        .bind(1, id)
        .bind(2, passwordHash)
        .bind(3, description)
        .step();
}

bool SqliteStore::deviceMatches(const std::string& id, const std::string& passwordHash) {
    std::lock_guard g(lock_);
    // Both conditions are in one query, so an unknown id and a wrong hash give the same false.
    Statement s(db_, "SELECT 1 FROM devices WHERE id = ? AND password_hash = ?");
    return s.bind(1, id).bind(2, passwordHash).step();
}

bool SqliteStore::deviceExists(const std::string& id) {
    std::lock_guard g(lock_);
    Statement s(db_, "SELECT 1 FROM devices WHERE id = ?");
    return s.bind(1, id).step();
}

void SqliteStore::updateDevice(const std::string& id, const std::string& description) {
    std::lock_guard g(lock_);
    Statement(db_, "UPDATE devices SET description = ? WHERE id = ?").bind(1, description).bind(2, id).step();
}

std::string SqliteStore::deviceDescription(const std::string& id) {
    std::lock_guard g(lock_);
    Statement s(db_, "SELECT description FROM devices WHERE id = ?");
    // An unknown device and one with an empty description look alike here; deviceExists tells them
    // apart.
    return s.bind(1, id).step() ? s.text(0) : std::string();
}

void SqliteStore::setUser(const std::string& id, const std::string& passwordHash) {
    std::lock_guard g(lock_);
    // Creates the user or changes only the password hash, so an existing user_name survives.
    Statement(db_, "INSERT INTO users (id, password_hash) VALUES (?, ?) "
                   "ON CONFLICT (id) DO UPDATE SET password_hash = excluded.password_hash")
        .bind(1, id)
        .bind(2, passwordHash)
        .step();
}

std::optional<std::string> SqliteStore::userPasswordHash(const std::string& id) {
    std::lock_guard g(lock_);
    Statement s(db_, "SELECT password_hash FROM users WHERE id = ?");
    if (!s.bind(1, id).step())
        return std::nullopt;
    return s.text(0);
}

void SqliteStore::addToken(const std::string& hash, const Identity& who, int64_t expires) {
    std::lock_guard g(lock_);
    // Clears expired tokens on each insert, which keeps the table from filling with dead rows
    // between runs of takeExpiredKeys.
    Statement(db_, "DELETE FROM tokens WHERE expires <= unixepoch()").step();
    Statement(db_, "INSERT INTO tokens (hash, device_id, user_id, expires) VALUES (?, ?, ?, ?)")
        .bind(1, hash)
        .bind(2, who.deviceId)
        .bind(3, who.userId)
        .bind(4, expires)
        .step();
}

std::optional<Identity> SqliteStore::findToken(const std::string& hash, int64_t now) {
    std::lock_guard g(lock_);
    // Checks expiry itself, since an expired row may still be in the table.
    Statement s(db_, "SELECT device_id, user_id FROM tokens WHERE hash = ? AND expires > ?");
    if (!s.bind(1, hash).bind(2, now).step())
        return std::nullopt;
    return Identity{s.text(0), s.text(1)};
}

void SqliteStore::removeAccountTokens(const std::string& userId, const std::string& keptHash) {
    std::lock_guard g(lock_);
    // Signs an account out everywhere except for the token with `keptHash`. The first condition
    // spares tokens that carry no user, even if `userId` is empty.
    Statement(db_, "DELETE FROM tokens WHERE user_id != '' AND lower(user_id) = lower(?) AND hash != ?")
        .bind(1, userId)
        .bind(2, keptHash)
        .step();
}

void SqliteStore::removeToken(const std::string& hash) {
    std::lock_guard g(lock_);
    Statement(db_, "DELETE FROM tokens WHERE hash = ?").bind(1, hash).step();
}

bool SqliteStore::insertKey(const KeyRecord& r) {
    std::lock_guard g(lock_);
    return insertKeyLocked(r);
}

// The caller must hold lock_, because the result is read from the connection's change count after
// the insert. A key text already in use is ignored, not overwritten, and gives false, so the
// caller can try another.
bool SqliteStore::insertKeyLocked(const KeyRecord& r) {
    Statement s(db_,
                "INSERT OR IGNORE INTO keys (key, owner_device, owner_user, async, secure, files, created, "
                "expires, upload_token, download_token, upload_complete) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, r.key)
        .bind(2, r.ownerDevice)
        .bind(3, r.ownerUser)
        .bind(4, int64_t{r.async})
        .bind(5, int64_t{r.secure})
        .bind(6, toJsonText(r.files))
        .bind(7, r.created)
        .bind(8, r.expires)
        .bind(9, r.uploadToken)
        .bind(10, r.downloadToken)
        .bind(11, int64_t{r.uploadComplete})
        .step();
    return sqlite3_changes(db_) == 1;
}

std::optional<KeyRecord> SqliteStore::findKeyWhere(const char* column, const std::string& value,
                                                   int64_t now) {
    std::lock_guard g(lock_);
    // The column name is pasted into the SQL and so must be a fixed name, as it is in both
    // callers; the value is bound. An expired key is treated as missing even before it is deleted.
    std::string sql =
        std::string("SELECT ") + kKeyColumns + " FROM keys WHERE " + column + " = ? AND expires > ?";
    Statement s(db_, sql.c_str());
    if (!s.bind(1, value).bind(2, now).step())
        return std::nullopt;
    return readKey(s);
}

std::optional<KeyRecord> SqliteStore::findKey(const std::string& key, int64_t now) {
    return findKeyWhere("key", key, now);
}

std::optional<KeyRecord> SqliteStore::findKeyByToken(const std::string& token, bool upload, int64_t now) {
    // The token columns are NOT NULL, so a key without a token holds empty text there, and an
    // empty search would match it.
    if (token.empty())
        return std::nullopt;
    return findKeyWhere(upload ? "upload_token" : "download_token", token, now);
}

void SqliteStore::replaceKeyFiles(const std::string& key, const Json::Value& files, int64_t expires) {
    std::lock_guard g(lock_);
    // A new file list has not been uploaded yet, so the complete flag is cleared in the same
    // statement.
    Statement(db_, "UPDATE keys SET files = ?, expires = ?, upload_complete = 0 WHERE key = ?")
        .bind(1, toJsonText(files))
        .bind(2, expires)
        .bind(3, key)
        .step();
}

// Unlike replaceKeyFiles, leaves the expiry and the complete flag untouched.
void SqliteStore::setKeyFiles(const std::string& key, const Json::Value& files) {
    std::lock_guard g(lock_);
    Statement(db_, "UPDATE keys SET files = ? WHERE key = ?").bind(1, toJsonText(files)).bind(2, key).step();
}

void SqliteStore::setUploadComplete(const std::string& key, bool complete) {
    std::lock_guard g(lock_);
    Statement(db_, "UPDATE keys SET upload_complete = ? WHERE key = ?")
        .bind(1, int64_t{complete})
        .bind(2, key)
        .step();
}

bool SqliteStore::deleteKey(const std::string& key) {
    std::lock_guard g(lock_);
    Statement(db_, "DELETE FROM keys WHERE key = ?").bind(1, key).step();
    // Read before the next statement, whose own count would replace it. The result thus tells
    // whether the key existed, whatever happens to the request row.
    bool removed = sqlite3_changes(db_) == 1;
    Statement(db_, "DELETE FROM device_requests WHERE key = ?").bind(1, key).step();
    return removed;
}

// Returns the expired keys and deletes them in the same call, so the result is the caller's one
// chance to clean up what belonged to them.
std::vector<KeyRecord> SqliteStore::takeExpiredKeys(int64_t now) {
    std::lock_guard g(lock_);
    std::vector<KeyRecord> out;
    {
        // The inner block finalizes the SELECT before the rows it read are deleted.
        std::string sql = std::string("SELECT ") + kKeyColumns + " FROM keys WHERE expires <= ?";
        Statement s(db_, sql.c_str());
        s.bind(1, now);
        while (s.step())
            out.push_back(readKey(s));
    }
    Statement(db_, "DELETE FROM keys WHERE expires <= ?").bind(1, now).step();
    // Runs after the keys are gone, since it finds leftover requests by their missing key.
    Statement(db_, "DELETE FROM device_requests WHERE key NOT IN (SELECT key FROM keys)").step();
    Statement(db_, "DELETE FROM tokens WHERE expires <= ?").bind(1, now).step();
    return out;
}

std::vector<KeyRecord> SqliteStore::storedUploadKeys(int64_t now) {
    std::lock_guard g(lock_);
    // The opposite test to takeExpiredKeys: at now = 100 a key with expires 100 is taken there,
    // and one with 101 is still listed here.
    std::string sql = std::string("SELECT ") + kKeyColumns + " FROM keys WHERE async = 1 AND expires > ?";
    Statement s(db_, sql.c_str());
    s.bind(1, now);
    std::vector<KeyRecord> out;
    while (s.step())
        out.push_back(readKey(s));
    return out;
}

} // namespace trivane::service
