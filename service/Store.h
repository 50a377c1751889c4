// The service's persistent records (devices, users, tokens, keys) in one SQLite database.
// Passwords and tokens are kept only as hashes. Safe to use from several threads.
#pragma once

#include <cstdint>
#include <json/value.h>
#include <mutex>
#include <optional>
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

    void queuePush(const std::string& deviceId, const std::string& message);

private:
    void exec(const char* sql);
    std::optional<KeyRecord> findKeyWhere(const char* column, const std::string& value, int64_t now);

    sqlite3* db_ = nullptr;
    std::mutex lock_;
};

} // namespace trivane::service
