// The service's persistent records (devices, users, tokens, keys) in one SQLite database.
// Passwords and tokens are kept only as hashes. Safe to use from several threads.
#pragma once

#include <cstdint>
#include <json/value.h>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

namespace trivane::service {

struct Identity {
    std::string deviceId;
    std::string userId; // empty for a device token
};

struct KeyRecord {
    std::string key;
    std::string ownerDevice;
    std::string ownerUser;
    bool async = false;
    bool secure = false;
    Json::Value files = Json::arrayValue; // [{"name", "size", "time"}]
    int64_t created = 0;
    int64_t expires = 0;
    std::string uploadToken;   // async keys: the sender's storage path
    std::string downloadToken; // async keys: receivers' storage path and the web page
    bool uploadComplete = false;
    uint64_t totalSize() const;
};

// A device announced to the devices on its network.
struct NearbyEntry {
    std::string deviceId;
    std::string deviceIp;       // as the device reported it
    std::string bssid;          // of its Wi-Fi network, when it has one
    std::string requestAddress; // where its request came from
};

// A request between two devices of one account, tied to the key that carries its files.
struct DeviceRequest {
    std::string key;
    std::string action;    // "upload": the requester sends; "download": the requester fetches
    std::string requester; // device ids
    std::string sender;
    std::string receiver;
    std::string destDir;                  // uploads: the folder under the receiver's shared folder
    Json::Value paths = Json::arrayValue; // downloads: the requested paths
    bool registered = false;              // the sender has registered the files under the key
};

struct QueuedPush {
    int64_t id = 0;
    std::string message;
};

enum class NewUser { Added, IdTaken, EmailTaken };

class Store {
public:
    explicit Store(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    void createDevice(const std::string& id, const std::string& passwordHash, const std::string& description);
    bool deviceMatches(const std::string& id, const std::string& passwordHash);
    bool deviceExists(const std::string& id);
    void updateDevice(const std::string& id, const std::string& description);
    std::string deviceDescription(const std::string& id);

    void setUser(const std::string& id, const std::string& passwordHash);
    std::optional<std::string> userPasswordHash(const std::string& id);

    void addToken(const std::string& hash, const Identity& who, int64_t expires);
    std::optional<Identity> findToken(const std::string& hash, int64_t now);
    void removeToken(const std::string& hash);

    // False when the key text is taken (also by an expired key not yet purged).
    bool insertKey(const KeyRecord& record);
    std::optional<KeyRecord> findKey(const std::string& key, int64_t now);
    std::optional<KeyRecord> findKeyByToken(const std::string& token, bool upload, int64_t now);
    void replaceKeyFiles(const std::string& key, const Json::Value& files, int64_t expires);
    void setKeyFiles(const std::string& key, const Json::Value& files);
    void setUploadComplete(const std::string& key, bool complete);
    bool deleteKey(const std::string& key);
    // Removes and returns every key expired at `now`.
    std::vector<KeyRecord> takeExpiredKeys(int64_t now);
    uint64_t reservedStorage(int64_t now);

    // Accounts. User ids that differ only in letter case are the same e-mail address.
    NewUser addUser(const std::string& id, const std::string& passwordHash, const std::string& userName);
    void setUserPassword(const std::string& id, const std::string& passwordHash);
    void setUserName(const std::string& id, const std::string& userName);
    // A device belongs to the account it signed in to last.
    void joinAccount(const std::string& deviceId, const std::string& userId);
    void leaveAccount(const std::string& deviceId, const std::string& userId);
    std::string accountOf(const std::string& deviceId);
    std::vector<std::string> accountDevices(const std::string& userId);

    void publishNearby(const NearbyEntry& entry, int64_t expires);
    void closeNearby(const std::string& deviceId);
    std::vector<NearbyEntry> nearbyEntries(int64_t now);

    // Inserts the key and its request together; false when the key text is taken.
    bool insertRequestKey(const KeyRecord& record, const DeviceRequest& request);
    std::optional<DeviceRequest> findDeviceRequest(const std::string& key);
    void markRequestRegistered(const std::string& key);

    void queuePush(const std::string& deviceId, const std::string& message);
    // The device's oldest waiting message apart from those in `skip`; it stays queued until removed.
    std::optional<QueuedPush> oldestPush(const std::string& deviceId, const std::set<int64_t>& skip);
    void removePush(int64_t id);
    // Drops what nobody fetched in time: old messages and lapsed announcements.
    void purgeTransient(int64_t now, int64_t oldestMessage);

private:
    void exec(const char* sql);
    void createAccountTables();
    void createRequestTables();
    bool hasColumn(const char* table, const char* column);
    bool insertKeyLocked(const KeyRecord& record);
    std::optional<KeyRecord> findKeyWhere(const char* column, const std::string& value, int64_t now);

    sqlite3* db_ = nullptr;
    std::mutex lock_;
};

} // namespace trivane::service
