// The service's persistent records (devices, users, tokens, keys) behind one interface, whatever
// database holds them. Passwords and tokens are kept only as hashes. Safe to use from several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <json/value.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
    // The node that holds the key's transfer session (its public address) when several nodes share
    // the records; empty on a single node.
    std::string node;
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
    Store() = default;
    virtual ~Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    virtual void createDevice(const std::string& id, const std::string& passwordHash,
                              const std::string& description) = 0;
    virtual bool deviceMatches(const std::string& id, const std::string& passwordHash) = 0;
    virtual bool deviceExists(const std::string& id) = 0;
    virtual void updateDevice(const std::string& id, const std::string& description) = 0;
    virtual std::string deviceDescription(const std::string& id) = 0;

    virtual void setUser(const std::string& id, const std::string& passwordHash) = 0;
    virtual std::optional<std::string> userPasswordHash(const std::string& id) = 0;

    virtual void addToken(const std::string& hash, const Identity& who, int64_t expires) = 0;
    virtual std::optional<Identity> findToken(const std::string& hash, int64_t now) = 0;
    virtual void removeToken(const std::string& hash) = 0;
    // Every token signed in to the account but `keptHash`: the other devices sign in again.
    virtual void removeAccountTokens(const std::string& userId, const std::string& keptHash) = 0;

    // False when the key text is taken (also by an expired key not yet purged).
    virtual bool insertKey(const KeyRecord& record) = 0;
    virtual std::optional<KeyRecord> findKey(const std::string& key, int64_t now) = 0;
    virtual std::optional<KeyRecord> findKeyByToken(const std::string& token, bool upload, int64_t now) = 0;
    virtual void replaceKeyFiles(const std::string& key, const Json::Value& files, int64_t expires) = 0;
    virtual void setKeyFiles(const std::string& key, const Json::Value& files) = 0;
    virtual void setUploadComplete(const std::string& key, bool complete) = 0;
    virtual bool deleteKey(const std::string& key) = 0;
    // Removes and returns every key expired at `now` that this node holds (see setNode), so that
    // the node that has its session and stored bytes is the one that ends them.
    virtual std::vector<KeyRecord> takeExpiredKeys(int64_t now) = 0;
    // Every stored upload's key (async) still live at `now`, for the storage quotas.
    virtual std::vector<KeyRecord> storedUploadKeys(int64_t now) = 0;

    // Accounts. User ids that differ only in letter case are the same e-mail address.
    virtual NewUser addUser(const std::string& id, const std::string& passwordHash,
                            const std::string& userName) = 0;
    virtual void setUserPassword(const std::string& id, const std::string& passwordHash) = 0;
    virtual void setUserName(const std::string& id, const std::string& userName) = 0;
    // A device belongs to the account it signed in to last.
    virtual void joinAccount(const std::string& deviceId, const std::string& userId) = 0;
    virtual void leaveAccount(const std::string& deviceId, const std::string& userId) = 0;
    virtual std::string accountOf(const std::string& deviceId) = 0;
    virtual std::vector<std::string> accountDevices(const std::string& userId) = 0;

    virtual void publishNearby(const NearbyEntry& entry, int64_t expires) = 0;
    virtual void closeNearby(const std::string& deviceId) = 0;
    virtual std::vector<NearbyEntry> nearbyEntries(int64_t now) = 0;

    // Inserts the key and its request together; false when the key text is taken.
    virtual bool insertRequestKey(const KeyRecord& record, const DeviceRequest& request) = 0;
    virtual std::optional<DeviceRequest> findDeviceRequest(const std::string& key) = 0;
    virtual void markRequestRegistered(const std::string& key) = 0;

    virtual void queuePush(const std::string& deviceId, const std::string& message) = 0;
    // The device's oldest waiting message apart from those in `skip`; it stays queued until removed.
    virtual std::optional<QueuedPush> oldestPush(const std::string& deviceId,
                                                 const std::set<int64_t>& skip) = 0;
    virtual void removePush(int64_t id) = 0;
    // Drops what nobody fetched in time: old messages and lapsed announcements.
    virtual void purgeTransient(int64_t now, int64_t oldestMessage) = 0;

    // Names this process among the nodes sharing the records; a single node keeps the empty name.
    virtual void setNode(const std::string& node) { (void)node; }
    // In a store several nodes share: calls `wake` (from a thread of its own) with the device id of
    // every message any node queues, and with an empty id when some may have been missed. An empty
    // function stops the calls. A store of one node has nothing to tell.
    virtual void watchPushes(std::function<void(const std::string& deviceId)> wake) { (void)wake; }

    // Wrong guesses counted where every node sees them, so that more nodes give no more guesses.
    // A store of one node keeps none: its limiters count in memory.
    virtual bool sharesGuesses() const { return false; }
    // One guess under each name, counted for `window`.
    virtual void recordGuesses(const std::vector<std::string>& names, std::chrono::milliseconds window) {
        (void)names;
        (void)window;
    }
    // Each name's guesses still counted, in the order asked.
    virtual std::vector<int64_t> countGuesses(const std::vector<std::string>& names) {
        return std::vector<int64_t>(names.size(), 0);
    }

    // Short links and analytics hits where every node sees them, so that any node follows a short
    // link another made. A store of one node keeps none: the service keeps them in files of their own.
    virtual bool sharesWebRecords() const { return false; }
    // The code that stands for `longUrl` until `expires`, the same one when asked again; `draw`
    // makes a new code.
    virtual std::string shortenLink(const std::string& longUrl, int64_t expires,
                                    const std::function<std::string()>& draw) {
        (void)longUrl;
        (void)expires;
        (void)draw;
        return {};
    }
    virtual std::optional<std::string> followShortLink(const std::string& code, int64_t now) {
        (void)code;
        (void)now;
        return std::nullopt;
    }
    virtual void purgeShortLinks(int64_t now) { (void)now; }
    // Keeps one hit and, of all, only the newest `keep`.
    virtual void addHit(const std::string& type, const std::string& clientId, const std::string& payload,
                        const std::string& params, int64_t keep) {
        (void)type;
        (void)clientId;
        (void)payload;
        (void)params;
        (void)keep;
    }
    virtual void purgeHits(int64_t receivedBefore) { (void)receivedBefore; }
};

} // namespace trivane::service
