// Requests between the devices of one account, and the messages waiting for each device.
#include "store/SqliteStatement.h"
#include "store/SqliteStore.h"

namespace trivane::service {

// Stores requests between devices beside the keys they belong to, and a queue of messages per
// device. A request shares its key text with a row in keys: insertRequestKey writes both in one
// transaction, and deleteKey and takeExpiredKeys remove both. A message goes in through queuePush,
// is read by oldestPush without being removed, and stays until removePush or purgeTransient
// deletes it. The pushes table itself is created in the SqliteStore constructor, which also calls
// createRequestTables.
void SqliteStore::createRequestTables() {
    exec("CREATE TABLE IF NOT EXISTS device_requests (key TEXT PRIMARY KEY, action TEXT NOT NULL, "
         "requester TEXT NOT NULL, sender TEXT NOT NULL, receiver TEXT NOT NULL, dest_dir TEXT NOT NULL, "
         "paths TEXT NOT NULL, registered INTEGER NOT NULL)");
}

bool SqliteStore::insertRequestKey(const KeyRecord& record, const DeviceRequest& r) {
    std::lock_guard g(lock_);
    // IMMEDIATE takes the write lock at once, so any waiting for another writer happens here and
    // not halfway through. It stands outside the try because a failed BEGIN leaves nothing to roll
    // back.
    exec("BEGIN IMMEDIATE");
    try {
        // A request row left behind by a key that is gone must not block the key text.
        Statement(db_, "DELETE FROM device_requests WHERE key = ? AND key NOT IN (SELECT key FROM keys)")
            .bind(1, record.key)
            .step();
        // Calls the Locked variant because lock_ is already held. False means the key text is in
        // use; then no request row is written either.
        bool inserted = insertKeyLocked(record);
        if (inserted) {
            Statement(db_, "INSERT INTO device_requests (key, action, requester, sender, receiver, dest_dir, "
                           "paths, registered) VALUES (?, ?, ?, ?, ?, ?, ?, 0)")
                .bind(1, record.key)
                .bind(2, r.action)
                .bind(3, r.requester)
                .bind(4, r.sender)
                .bind(5, r.receiver)
                .bind(6, r.destDir)
                .bind(7, toJsonText(r.paths))
                .step();
        }
        // Also reached when the key was taken, since an open transaction would make the next BEGIN
        // fail.
        exec("COMMIT");
        return inserted;
    } catch (...) {
        // Takes back the key as well, so a failed request insert leaves no key without its
        // request.
        exec("ROLLBACK");
        throw;
    }
}

std::optional<DeviceRequest> SqliteStore::findDeviceRequest(const std::string& key) {
    std::lock_guard g(lock_);
    // Does not look at the key's expiry, so a request can be read until its row is removed.
    Statement s(db_, "SELECT action, requester, sender, receiver, dest_dir, paths, registered "
                     "FROM device_requests WHERE key = ?");
    if (!s.bind(1, key).step())
        return std::nullopt;
    return DeviceRequest{key,
                         s.text(0),
                         s.text(1),
                         s.text(2),
                         s.text(3),
                         s.text(4),
                         fromJsonText(s.text(5)),
                         s.integer(6) != 0};
}

void SqliteStore::markRequestRegistered(const std::string& key) {
    std::lock_guard g(lock_);
    Statement(db_, "UPDATE device_requests SET registered = 1 WHERE key = ?").bind(1, key).step();
}

void SqliteStore::queuePush(const std::string& deviceId, const std::string& message) {
    std::lock_guard g(lock_);
    // The table fills in id and created. A new id is one above the highest present, which is why
    // ordering by id gives the order of arrival.
    Statement(db_, "INSERT INTO pushes (device_id, message) VALUES (?, ?)")
        .bind(1, deviceId)
        .bind(2, message)
        .step();
}

std::optional<QueuedPush> SqliteStore::oldestPush(const std::string& deviceId,
                                                  const std::set<int64_t>& skip) {
    std::lock_guard g(lock_);
    Statement s(db_, "SELECT id, message FROM pushes WHERE device_id = ? ORDER BY id");
    s.bind(1, deviceId);
    // Walks the rows in id order and stops at the first one not in `skip`: with ids 4, 5 and 7 and
    // skip {4, 5} it returns 7.
    while (s.step()) {
        if (!skip.count(s.integer(0)))
            return QueuedPush{s.integer(0), s.text(1)};
    }
    return std::nullopt;
}

void SqliteStore::removePush(int64_t id) {
    std::lock_guard g(lock_);
    Statement(db_, "DELETE FROM pushes WHERE id = ?").bind(1, id).step();
}

void SqliteStore::purgeTransient(int64_t now, int64_t oldestMessage) {
    std::lock_guard g(lock_);
    // `oldestMessage` is a point in time, not an age; a message created exactly then is kept.
    Statement(db_, "DELETE FROM pushes WHERE created < ?").bind(1, oldestMessage).step();
    Statement(db_, "DELETE FROM nearby WHERE expires <= ?").bind(1, now).step();
}

} // namespace trivane::service
