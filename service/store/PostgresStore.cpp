/*
 * Keeps the service's records in PostgreSQL so that several nodes can share them. The constructor
 * migrates the schema, and the methods then borrow pooled connections, with a transaction where a
 * key and its device request must change together. Races between nodes are settled in the
 * database, by unique indexes, deletes that return their rows and advisory locks, not by locks in
 * this process. Push notices take a separate path: queuePush notifies a channel, and a listener
 * thread with a connection outside the pool passes each device id to the callback set by
 * watchPushes.
 */
#include "store/PostgresStore.h"

#include "store/PostgresSchema.h"
#include "store/SqliteStatement.h"

namespace trivane::service {

namespace {

// readKey reads these columns by position, 0 for key to 11 for node, so a change of order here
// must be made there as well.
constexpr const char* kKeyColumns = "key, owner_device, owner_user, async, secure, files, created, expires, "
                                    "upload_token, download_token, upload_complete, node";

std::string number(int64_t v) {
    return std::to_string(v);
}

// PostgreSQL accepts these words as BOOLEAN input, though it sends back t or f, which
// PgResult::flag reads.
std::string flag(bool v) {
    return v ? "true" : "false";
}

KeyRecord readKey(const PgResult& r, int row) {
    KeyRecord k;
    k.key = r.text(row, 0);
    k.ownerDevice = r.text(row, 1);
    k.ownerUser = r.text(row, 2);
    k.async = r.flag(row, 3);
    k.secure = r.flag(row, 4);
    k.files = fromJsonText(r.text(row, 5));
    k.created = r.integer(row, 6);
    k.expires = r.integer(row, 7);
    k.uploadToken = r.text(row, 8);
    k.downloadToken = r.text(row, 9);
    k.uploadComplete = r.flag(row, 10);
    k.node = r.text(row, 11);
    return k;
}

// A second row with a unique value: the callers' signal that an id is taken.
[[noreturn]] void rethrowTaken(const PgError& e) {
    // SQLSTATE 23505 is a unique violation; any other failure goes on as a PgError with its state.
    if (e.state == "23505")
        throw std::logic_error("constraint");
    throw e;
}

} // namespace

PostgresStore::PostgresStore(const std::string& url, int poolSize) : pool_(url, poolSize) {
    // The lease lasts through the migration, which needs one session for its lock, and returns to
    // the pool as the constructor ends.
    auto c = pool_.take();
    migrateSchema(*c);
}

PostgresStore::~PostgresStore() {
    // The listener uses this object's members and must be joined first; destroying a running
    // std::thread would also end the process.
    watchPushes(nullptr);
}

void PostgresStore::watchPushes(std::function<void(const std::string& deviceId)> wake) {
    // The old thread is joined before wake_ changes, so it cannot read the callback while it is
    // being replaced. The callback itself must not call this method, since a thread cannot join
    // itself. An empty `wake` only stops listening.
    if (listener_.joinable()) {
        stopListening_ = true;
        listener_.join();
        stopListening_ = false;
    }
    wake_ = std::move(wake);
    if (wake_)
        listener_ = std::thread([this] { listenForPushes(); });
}

// One connection of its own listens; after any loss it connects again and wakes every poll, since
// a message queued meanwhile sent its notice to nobody.
void PostgresStore::listenForPushes() {
    std::unique_ptr<PgConnection> c;
    while (!stopListening_) {
        try {
            // LISTEN comes before the wake-up: a message queued earlier is found by the polls
            // woken here, and a later one sends its own notice. The empty id stands for every
            // device.
            if (!c) {
                c = std::make_unique<PgConnection>(pool_.conninfo());
                c->exec("LISTEN trivane_push");
                wake_("");
            }
            // The short timeout bounds how long a quiet listener takes to see stopListening_.
            c->awaitNotifications(std::chrono::milliseconds(250), wake_);
        } catch (const std::exception&) {
            // The retry waits about a second, in four slices of 250 ms, so that stopping need not
            // wait for all of it.
            c.reset();
            for (int i = 0; i < 4 && !stopListening_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
}

void PostgresStore::createDevice(const std::string& id, const std::string& passwordHash,
                                 const std::string& description) {
    // An id already present surfaces as std::logic_error, by way of rethrowTaken.
    try {
        pool_.exec("INSERT INTO devices (id, password_hash, description) VALUES ($1, $2, $3)",
                   {id, passwordHash, description});
    } catch (const PgError& e) {
        rethrowTaken(e);
    }
}

bool PostgresStore::deviceMatches(const std::string& id, const std::string& passwordHash) {
    return pool_.exec("SELECT 1 FROM devices WHERE id = $1 AND password_hash = $2", {id, passwordHash})
               .rows() > 0;
}

bool PostgresStore::deviceExists(const std::string& id) {
    return pool_.exec("SELECT 1 FROM devices WHERE id = $1", {id}).rows() > 0;
}

void PostgresStore::updateDevice(const std::string& id, const std::string& description) {
    pool_.exec("UPDATE devices SET description = $1 WHERE id = $2", {description, id});
}

std::string PostgresStore::deviceDescription(const std::string& id) {
    auto r = pool_.exec("SELECT description FROM devices WHERE id = $1", {id});
    // An unknown device and one with an empty description give the same result; deviceExists tells
    // them apart.
    return r.rows() ? r.text(0, 0) : std::string();
}

void PostgresStore::setUser(const std::string& id, const std::string& passwordHash) {
    // A repeated id changes only the password hash and keeps the user name. The conflict clause
    // covers the exact id: one that differs from a stored id only in case meets the folded index
    // and throws.
    pool_.exec("INSERT INTO users (id, password_hash) VALUES ($1, $2) "
               "ON CONFLICT (id) DO UPDATE SET password_hash = excluded.password_hash",
               {id, passwordHash});
}

std::optional<std::string> PostgresStore::userPasswordHash(const std::string& id) {
    // The id must match in case here, unlike in setUserPassword.
    auto r = pool_.exec("SELECT password_hash FROM users WHERE id = $1", {id});
    if (!r.rows())
        return std::nullopt;
    return r.text(0, 0);
}

void PostgresStore::addToken(const std::string& hash, const Identity& who, int64_t expires) {
    auto c = pool_.take();
    // Each new token also clears out the expired ones, judged by the database's clock, whereas
    // findToken goes by the caller's `now`.
    c->exec("DELETE FROM tokens WHERE expires <= extract(epoch FROM now())::BIGINT");
    c->exec("INSERT INTO tokens (hash, device_id, user_id, expires) VALUES ($1, $2, $3, $4)",
            {hash, who.deviceId, who.userId, number(expires)});
}

std::optional<Identity> PostgresStore::findToken(const std::string& hash, int64_t now) {
    // A token with expires 1000 is found at 999 but no longer at 1000, which agrees with the
    // deletes that use <=.
    auto r = pool_.exec("SELECT device_id, user_id FROM tokens WHERE hash = $1 AND expires > $2",
                        {hash, number(now)});
    if (!r.rows())
        return std::nullopt;
    return Identity{r.text(0, 0), r.text(0, 1)};
}

void PostgresStore::removeToken(const std::string& hash) {
    pool_.exec("DELETE FROM tokens WHERE hash = $1", {hash});
}

void PostgresStore::removeAccountTokens(const std::string& userId, const std::string& keptHash) {
    // Rows with an empty user_id are excluded, so an empty userId removes nothing instead of every
    // token that has no account. The token with keptHash stays valid.
    pool_.exec("DELETE FROM tokens WHERE user_id <> '' AND lower(user_id) = lower($1) AND hash <> $2",
               {userId, keptHash});
}

bool PostgresStore::insertKey(const KeyRecord& record) {
    auto c = pool_.take();
    return insertKeyOn(*c, record);
}

// Takes a connection, not the pool, so that insertRequestKey can run it inside its own
// transaction. A key text already present gives false without an error, which matters there
// because an error would make PostgreSQL refuse the rest of the transaction. An expired key still
// blocks its text until its row is deleted.
bool PostgresStore::insertKeyOn(PgConnection& c, const KeyRecord& r) {
    return c.exec("INSERT INTO keys (key, owner_device, owner_user, async, secure, files, created, expires, "
                  "upload_token, download_token, upload_complete, node) "
                  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) ON CONFLICT (key) DO NOTHING",
                  {r.key, r.ownerDevice, r.ownerUser, flag(r.async), flag(r.secure), toJsonText(r.files),
                   number(r.created), number(r.expires), r.uploadToken, r.downloadToken,
                   flag(r.uploadComplete), r.node})
               .changed() == 1;
}

std::optional<KeyRecord> PostgresStore::findKeyWhere(const char* column, const std::string& value,
                                                     int64_t now) {
    // `column` is one of the fixed names below, never outside text.
    auto r = pool_.exec(std::string("SELECT ") + kKeyColumns + " FROM keys WHERE " + column +
                            " = $1 AND expires > $2",
                        {value, number(now)});
    if (!r.rows())
        return std::nullopt;
    return readKey(r, 0);
}

std::optional<KeyRecord> PostgresStore::findKey(const std::string& key, int64_t now) {
    return findKeyWhere("key", key, now);
}

std::optional<KeyRecord> PostgresStore::findKeyByToken(const std::string& token, bool upload, int64_t now) {
    // Rows may hold an empty token, and an empty argument would match one of them.
    if (token.empty())
        return std::nullopt;
    return findKeyWhere(upload ? "upload_token" : "download_token", token, now);
}

void PostgresStore::replaceKeyFiles(const std::string& key, const Json::Value& files, int64_t expires) {
    // A new list starts a new upload, so completion is reset and the expiry renewed; setKeyFiles
    // leaves both as they are.
    pool_.exec("UPDATE keys SET files = $1, expires = $2, upload_complete = false WHERE key = $3",
               {toJsonText(files), number(expires), key});
}

void PostgresStore::setKeyFiles(const std::string& key, const Json::Value& files) {
    pool_.exec("UPDATE keys SET files = $1 WHERE key = $2", {toJsonText(files), key});
}

void PostgresStore::setUploadComplete(const std::string& key, bool complete) {
    pool_.exec("UPDATE keys SET upload_complete = $1 WHERE key = $2", {flag(complete), key});
}

bool PostgresStore::deleteKey(const std::string& key) {
    auto c = pool_.take();
    // Statements inside must go through `c`: pool_.exec would use another connection, outside the
    // transaction, and with a pool of one would wait forever. The request row goes even when the
    // key was already gone, while the result speaks of the key alone.
    return c->transaction([&] {
        bool removed = c->exec("DELETE FROM keys WHERE key = $1", {key}).changed() == 1;
        c->exec("DELETE FROM device_requests WHERE key = $1", {key});
        return removed;
    });
}

std::vector<KeyRecord> PostgresStore::takeExpiredKeys(int64_t now) {
    // Only keys of this node, or of no node, are taken; those that name another node are left for
    // it.
    auto c = pool_.take();
    // One statement takes the rows: two nodes purging at once never both get the same key.
    auto r = c->exec(std::string("DELETE FROM keys WHERE expires <= $1 AND node IN ($2, '') RETURNING ") +
                         kKeyColumns,
                     {number(now), node_});
    std::vector<KeyRecord> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(readKey(r, i));
    // These deletes are not in one transaction with the keys' own. A request row left over after a
    // failure is cleared by insertRequestKey when its key text is used again.
    for (const auto& k : out)
        c->exec("DELETE FROM device_requests WHERE key = $1", {k.key});
    return out;
}

std::vector<KeyRecord> PostgresStore::storedUploadKeys(int64_t now) {
    // Only unexpired keys with async set are returned, in no fixed order.
    auto r = pool_.exec(std::string("SELECT ") + kKeyColumns + " FROM keys WHERE async AND expires > $1",
                        {number(now)});
    std::vector<KeyRecord> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(readKey(r, i));
    return out;
}

NewUser PostgresStore::addUser(const std::string& id, const std::string& passwordHash,
                               const std::string& userName) {
    // The conflict clause names no column, so it covers both the primary key and the folded index.
    auto c = pool_.take();
    // The unique index on the folded id settles two nodes registering one address at once.
    if (c->exec("INSERT INTO users (id, password_hash, user_name) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                {id, passwordHash, userName})
            .changed() == 1)
        return NewUser::Added;
    // With "Bob" stored, adding "Bob" finds the exact id and gives IdTaken, while "bob" was
    // stopped by the folded index and gives EmailTaken.
    return c->exec("SELECT 1 FROM users WHERE id = $1", {id}).rows() ? NewUser::IdTaken : NewUser::EmailTaken;
}

void PostgresStore::setUserPassword(const std::string& id, const std::string& passwordHash) {
    // Case is ignored, and the unique index on lower(id) means at most one row changes.
    pool_.exec("UPDATE users SET password_hash = $1 WHERE lower(id) = lower($2)", {passwordHash, id});
}

void PostgresStore::setUserName(const std::string& id, const std::string& userName) {
    pool_.exec("UPDATE users SET user_name = $1 WHERE id = $2", {userName, id});
}

void PostgresStore::joinAccount(const std::string& deviceId, const std::string& userId) {
    // A device belongs to one account at a time. Joining another moves it, and joining again
    // renews `joined`, which puts it at the end of accountDevices.
    pool_.exec("INSERT INTO account_devices (device_id, user_id, joined) "
               "VALUES ($1, $2, extract(epoch FROM now())::BIGINT) "
               "ON CONFLICT (device_id) DO UPDATE SET user_id = excluded.user_id, joined = excluded.joined",
               {deviceId, userId});
}

void PostgresStore::leaveAccount(const std::string& deviceId, const std::string& userId) {
    // The user must match too, so a late request to leave an old account does not undo a newer
    // membership.
    pool_.exec("DELETE FROM account_devices WHERE device_id = $1 AND user_id = $2", {deviceId, userId});
}

std::string PostgresStore::accountOf(const std::string& deviceId) {
    auto r = pool_.exec("SELECT user_id FROM account_devices WHERE device_id = $1", {deviceId});
    return r.rows() ? r.text(0, 0) : std::string();
}

std::vector<std::string> PostgresStore::accountDevices(const std::string& userId) {
    // Join times are whole seconds and can tie. Byte order of the ids then decides, the same under
    // any database locale.
    auto r = pool_.exec(
        "SELECT device_id FROM account_devices WHERE user_id = $1 ORDER BY joined, device_id COLLATE \"C\"",
        {userId});
    std::vector<std::string> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(r.text(i, 0));
    return out;
}

void PostgresStore::publishNearby(const NearbyEntry& e, int64_t expires) {
    // Each device has one entry, and publishing again replaces all its fields and its expiry.
    pool_.exec(
        "INSERT INTO nearby (device_id, device_ip, bssid, request_address, expires) "
        "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (device_id) DO UPDATE SET device_ip = excluded.device_ip, "
        "bssid = excluded.bssid, request_address = excluded.request_address, expires = excluded.expires",
        {e.deviceId, e.deviceIp, e.bssid, e.requestAddress, number(expires)});
}

void PostgresStore::closeNearby(const std::string& deviceId) {
    pool_.exec("DELETE FROM nearby WHERE device_id = $1", {deviceId});
}

std::vector<NearbyEntry> PostgresStore::nearbyEntries(int64_t now) {
    // Expired entries are hidden at once, even though purgeTransient deletes them later.
    auto r = pool_.exec("SELECT device_id, device_ip, bssid, request_address FROM nearby WHERE expires > $1 "
                        "ORDER BY device_id COLLATE \"C\"",
                        {number(now)});
    std::vector<NearbyEntry> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3)});
    return out;
}

bool PostgresStore::insertRequestKey(const KeyRecord& record, const DeviceRequest& r) {
    auto c = pool_.take();
    // Returning false still commits, so the clean-up of a leftover row is kept when the key text
    // turns out to be taken. The request row is written only after its key went in, so an existing
    // key's request is not touched.
    return c->transaction([&] {
        // A request row left behind by a key that is gone must not block the key text.
        c->exec("DELETE FROM device_requests d WHERE d.key = $1 AND NOT EXISTS (SELECT 1 FROM keys k WHERE "
                "k.key = $1)",
                {record.key});
        bool inserted = insertKeyOn(*c, record);
        if (inserted) {
            c->exec(
                "INSERT INTO device_requests (key, action, requester, sender, receiver, dest_dir, paths, "
                "registered) VALUES ($1, $2, $3, $4, $5, $6, $7, false)",
                {record.key, r.action, r.requester, r.sender, r.receiver, r.destDir, toJsonText(r.paths)});
        }
        return inserted;
    });
}

std::optional<DeviceRequest> PostgresStore::findDeviceRequest(const std::string& key) {
    auto r = pool_.exec("SELECT action, requester, sender, receiver, dest_dir, paths, registered "
                        "FROM device_requests WHERE key = $1",
                        {key});
    if (!r.rows())
        return std::nullopt;
    // The fields are filled by position: the key comes from the argument, then columns 0 to 6 in
    // the order selected.
    return DeviceRequest{key,
                         r.text(0, 0),
                         r.text(0, 1),
                         r.text(0, 2),
                         r.text(0, 3),
                         r.text(0, 4),
                         fromJsonText(r.text(0, 5)),
                         r.flag(0, 6)};
}

void PostgresStore::markRequestRegistered(const std::string& key) {
    pool_.exec("UPDATE device_requests SET registered = true WHERE key = $1", {key});
}

// The channel name must be the one listenForPushes listens on, and the payload is the device id
// that its callback receives.
void PostgresStore::queuePush(const std::string& deviceId, const std::string& message) {
    // The notice goes out when the row is committed: every node's poll of the device looks again.
    pool_.exec("WITH queued AS (INSERT INTO pushes (device_id, message) VALUES ($1, $2) RETURNING device_id) "
               "SELECT pg_notify('trivane_push', device_id) FROM queued",
               {deviceId, message});
}

std::optional<QueuedPush> PostgresStore::oldestPush(const std::string& deviceId,
                                                    const std::set<int64_t>& skip) {
    // Ids rise as messages are queued, so the first one not in `skip` is the oldest: with 5 and 8
    // queued and 5 skipped, 8 is returned. The row stays until removePush.
    auto r = pool_.exec("SELECT id, message FROM pushes WHERE device_id = $1 ORDER BY id", {deviceId});
    for (int i = 0; i < r.rows(); ++i) {
        if (!skip.count(r.integer(i, 0)))
            return QueuedPush{r.integer(i, 0), r.text(i, 1)};
    }
    return std::nullopt;
}

void PostgresStore::removePush(int64_t id) {
    pool_.exec("DELETE FROM pushes WHERE id = $1", {number(id)});
}

// The database's clock decides, so that nodes whose clocks differ count alike.
void PostgresStore::recordGuesses(const std::vector<std::string>& names, std::chrono::milliseconds window) {
    // VALUES needs at least one row, so an empty list would be a syntax error.
    if (names.empty())
        return;
    std::string sql = "INSERT INTO guesses (name, counted_until) SELECT n, clock_timestamp() + "
                      "make_interval(secs => $1::float8 / 1000) FROM (VALUES ";
    // $1 is the window in milliseconds, 1500 giving 1.5 seconds, so names start at $2: two names
    // become ($2::text), ($3::text). Only positions enter the SQL text, and a name listed twice
    // adds two rows.
    std::vector<PgParam> params{number(window.count())};
    for (size_t i = 0; i < names.size(); ++i) {
        sql += (i ? ", ($" : "($") + std::to_string(i + 2) + "::text)";
        params.push_back(names[i]);
    }
    pool_.exec(sql + ") AS v(n)", params);
}

std::vector<int64_t> PostgresStore::countGuesses(const std::vector<std::string>& names) {
    std::vector<int64_t> counts(names.size(), 0);
    if (names.empty())
        return counts;
    std::string sql = "SELECT v.i, (SELECT count(*) FROM guesses g WHERE g.name = v.n AND g.counted_until > "
                      "clock_timestamp()) FROM (VALUES ";
    std::vector<PgParam> params;
    // Each name carries its index, as in (0, $1::text), (1, $2::text), so that its count lands in
    // the right place whatever order the rows come back in. A repeated name gets its count at each
    // position.
    for (size_t i = 0; i < names.size(); ++i) {
        sql += (i ? ", (" : "(") + std::to_string(i) + ", $" + std::to_string(i + 1) + "::text)";
        params.push_back(names[i]);
    }
    auto r = pool_.exec(sql + ") AS v(i, n)", params);
    for (int row = 0; row < r.rows(); ++row)
        counts.at(static_cast<size_t>(r.integer(row, 0))) = r.integer(row, 1);
    return counts;
}

void PostgresStore::purgeTransient(int64_t now, int64_t oldestMessage) {
    // The lock belongs to the session, so taking it, the deletes and the release all use this one
    // connection.
    auto c = pool_.take();
    // One node at a time sweeps what all share; the others find the lock taken and skip this round.
    const std::string lock = number(static_cast<int64_t>(AdvisoryLock::Cleanup));
    if (!c->exec("SELECT pg_try_advisory_lock($1)", {lock}).flag(0, 0))
        return;
    try {
        // A message created exactly at oldestMessage stays, whereas the other deletes include
        // their limit. Guesses go by the database's clock because recordGuesses set their end by
        // it.
        c->exec("DELETE FROM pushes WHERE created < $1", {number(oldestMessage)});
        c->exec("DELETE FROM nearby WHERE expires <= $1", {number(now)});
        c->exec("DELETE FROM tokens WHERE expires <= $1", {number(now)});
        c->exec("DELETE FROM guesses WHERE counted_until <= clock_timestamp()");
    } catch (...) {
        try {
            c->exec("SELECT pg_advisory_unlock($1)", {lock});
        } catch (...) {
        }
        throw;
    }
    // Giving the connection back to the pool does not end its session, so without this the lock
    // would stay held and other nodes would keep skipping the sweep.
    c->exec("SELECT pg_advisory_unlock($1)", {lock});
}

std::string PostgresStore::shortenLink(const std::string& longUrl, int64_t expires,
                                       const std::function<std::string()>& draw) {
    // Each attempt draws a new code, and the loop ends when one is free or another error is
    // thrown. If the link is already stored under "a1" and "b2" is drawn, the conflict on long_url
    // renews that row and RETURNING gives "a1".
    for (;;) {
        try {
            // A link shortened before keeps its code and takes the new expiry.
            auto r =
                pool_.exec("INSERT INTO short_links (code, long_url, expires) VALUES ($1, $2, $3) "
                           "ON CONFLICT (long_url) DO UPDATE SET expires = EXCLUDED.expires RETURNING code",
                           {draw(), longUrl, number(expires)});
            return r.text(0, 0);
        } catch (const PgError& e) {
            if (e.state != "23505")
                throw;
            // The code is taken; draw another.
        }
    }
}

std::optional<std::string> PostgresStore::followShortLink(const std::string& code, int64_t now) {
    // An expired link stops working at once, whether or not purgeShortLinks has removed it.
    auto r =
        pool_.exec("SELECT long_url FROM short_links WHERE code = $1 AND expires > $2", {code, number(now)});
    if (r.rows() == 0)
        return std::nullopt;
    return r.text(0, 0);
}

void PostgresStore::purgeShortLinks(int64_t now) {
    pool_.exec("DELETE FROM short_links WHERE expires <= $1", {number(now)});
}

void PostgresStore::addHit(const std::string& type, const std::string& clientId, const std::string& payload,
                           const std::string& params, int64_t keep) {
    // The new id sets the cut: with id 1205 and keep 1000, rows up to 205 are deleted. Ids can
    // have gaps after failed inserts, so fewer than `keep` rows may remain.
    auto r = pool_.exec(
        "INSERT INTO analytics_hits (hit_type, client_id, payload, params) VALUES ($1, $2, $3, $4) "
        "RETURNING id",
        {type, clientId, payload, params});
    // Ids grow with every hit of every node and only the oldest are removed.
    pool_.exec("DELETE FROM analytics_hits WHERE id <= $1", {number(r.integer(0, 0) - keep)});
}

void PostgresStore::purgeHits(int64_t receivedBefore) {
    // A hit received exactly at the limit is removed as well.
    pool_.exec("DELETE FROM analytics_hits WHERE received <= $1", {number(receivedBefore)});
}

} // namespace trivane::service
