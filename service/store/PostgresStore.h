// The records in a PostgreSQL database that several service nodes may share.
#pragma once

#include "store/Store.h"

#include "store/PgPool.h"

#include <atomic>
#include <thread>

namespace trivane::service {

// Implements the Store interface over a pool of PostgreSQL connections, so a record written
// through one node can be read by another that uses the same database. Key and request inserts can
// share one connection through insertKeyOn, and key lookups by different columns can go through
// findKeyWhere. The remaining private members serve push wake-ups: a node name, a callback, a
// background thread and the flag that stops it. Both shares... overrides answer true, which tells
// callers that guess counts and web records live in the store.
class PostgresStore : public Store {
public:
    // Connects with `url` (a postgresql:// address), brings the schema up to date and keeps up to
    // `poolSize` connections.
    PostgresStore(const std::string& url, int poolSize);
    // Destroying a std::thread that is still joinable ends the process, so a running listener_ has
    // to be stopped and joined before the members are torn down.
    ~PostgresStore() override;

    void createDevice(const std::string& id, const std::string& passwordHash,
                      const std::string& description) override;
    bool deviceMatches(const std::string& id, const std::string& passwordHash) override;
    bool deviceExists(const std::string& id) override;
    void updateDevice(const std::string& id, const std::string& description) override;
    std::string deviceDescription(const std::string& id) override;

    void setUser(const std::string& id, const std::string& passwordHash) override;
    std::optional<std::string> userPasswordHash(const std::string& id) override;

    void addToken(const std::string& hash, const Identity& who, int64_t expires) override;
    std::optional<Identity> findToken(const std::string& hash, int64_t now) override;
    void removeToken(const std::string& hash) override;
    void removeAccountTokens(const std::string& userId, const std::string& keptHash) override;

    bool insertKey(const KeyRecord& record) override;
    std::optional<KeyRecord> findKey(const std::string& key, int64_t now) override;
    std::optional<KeyRecord> findKeyByToken(const std::string& token, bool upload, int64_t now) override;
    void replaceKeyFiles(const std::string& key, const Json::Value& files, int64_t expires) override;
    void setKeyFiles(const std::string& key, const Json::Value& files) override;
    void setUploadComplete(const std::string& key, bool complete) override;
    bool deleteKey(const std::string& key) override;
    std::vector<KeyRecord> takeExpiredKeys(int64_t now) override;
    std::vector<KeyRecord> storedUploadKeys(int64_t now) override;

    NewUser addUser(const std::string& id, const std::string& passwordHash,
                    const std::string& userName) override;
    void setUserPassword(const std::string& id, const std::string& passwordHash) override;
    void setUserName(const std::string& id, const std::string& userName) override;
    void joinAccount(const std::string& deviceId, const std::string& userId) override;
    void leaveAccount(const std::string& deviceId, const std::string& userId) override;
    std::string accountOf(const std::string& deviceId) override;
    std::vector<std::string> accountDevices(const std::string& userId) override;

    void publishNearby(const NearbyEntry& entry, int64_t expires) override;
    void closeNearby(const std::string& deviceId) override;
    std::vector<NearbyEntry> nearbyEntries(int64_t now) override;

    bool insertRequestKey(const KeyRecord& record, const DeviceRequest& request) override;
    std::optional<DeviceRequest> findDeviceRequest(const std::string& key) override;
    void markRequestRegistered(const std::string& key) override;

    void queuePush(const std::string& deviceId, const std::string& message) override;
    std::optional<QueuedPush> oldestPush(const std::string& deviceId, const std::set<int64_t>& skip) override;
    void removePush(int64_t id) override;
    void purgeTransient(int64_t now, int64_t oldestMessage) override;

    // Assigns without a lock, so the name has to be set while no other thread can be reading
    // node_.
    void setNode(const std::string& node) override { node_ = node; }
    void watchPushes(std::function<void(const std::string& deviceId)> wake) override;
    bool sharesGuesses() const override { return true; }
    // The window is a length of time in milliseconds. Do not mix it with the int64_t times of the
    // other methods, which are points in time; the SQLite store compares those with unixepoch(),
    // in whole seconds.
    void recordGuesses(const std::vector<std::string>& names, std::chrono::milliseconds window) override;
    std::vector<int64_t> countGuesses(const std::vector<std::string>& names) override;

    bool sharesWebRecords() const override { return true; }
    std::string shortenLink(const std::string& longUrl, int64_t expires,
                            const std::function<std::string()>& draw) override;
    std::optional<std::string> followShortLink(const std::string& code, int64_t now) override;
    void purgeShortLinks(int64_t now) override;
    void addHit(const std::string& type, const std::string& clientId, const std::string& payload,
                const std::string& params, int64_t keep) override;
    void purgeHits(int64_t receivedBefore) override;

    // Hands out the store's own pool, so the reference is valid only as long as the store, and
    // users of it draw on the same connections as the methods above.
    PgPool& pool() { return pool_; }

private:
    // Takes the connection from its caller because a PostgreSQL transaction belongs to one
    // connection: the key and its request row can commit together only if both are written on the
    // same one.
    bool insertKeyOn(PgConnection& c, const KeyRecord& record);
    // A column name cannot be a bound parameter, so `column` has to be a literal from the code,
    // never request input.
    std::optional<KeyRecord> findKeyWhere(const char* column, const std::string& value, int64_t now);

    void listenForPushes();

    // Declared first and therefore destroyed last, after the thread object and the callback.
    PgPool pool_;
    std::string node_;
    std::function<void(const std::string&)> wake_;
    // Atomic because one thread sets it while another reads it; with a plain bool that would be a
    // data race.
    std::atomic<bool> stopListening_{false};
    // Holds no thread until one is assigned, and join() on such an object throws, so test
    // joinable() first.
    std::thread listener_;
};

} // namespace trivane::service
