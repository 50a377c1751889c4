/*
 * Decides whether a new stored upload, or a late write into one, fits under the service, device
 * and account quotas. Both checks fetch the live uploads from the store, then sum their charges in
 * fits while lock_ guards writing_. An admitted late write is entered there and taken out when its
 * Write object dies, so the StorageQuota must outlive it.
 */
#include "api/StorageQuota.h"

#include "parse/FileLists.h"
#include "parse/StoredNames.h"

#include <algorithm>
#include <sys/stat.h>

namespace trivane::service {

namespace {

uint64_t storedBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    // Compares before adding, because a + b could wrap round to a small number and pass a quota.
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

} // namespace

StorageQuota::StorageQuota(const Config& config, Store& store) : config_(config), store_(store) {}

StorageQuota::Write::Write(Write&& other) noexcept
    : owner_(other.owner_), key_(std::move(other.key_)), bytes_(other.bytes_), admitted_(other.admitted_) {
    // The source gives up its owner, so the bytes are subtracted once, by the object moved to.
    other.owner_ = nullptr;
}

StorageQuota::Write::~Write() {
    if (!owner_)
        return;
    std::lock_guard g(owner_->lock_);
    auto it = owner_->writing_.find(key_);
    // Writes of one key share an entry: with 50 and 30 bytes running, ending the 30 leaves 50. The
    // entry goes when it reaches 0.
    if (it != owner_->writing_.end() && (it->second -= std::min(it->second, bytes_)) == 0)
        owner_->writing_.erase(it);
}

bool StorageQuota::reserving(const KeyRecord& record, int64_t now) const {
    // Key times are seconds and the window is milliseconds: made at 1000 with a window of 3600000,
    // a key reserves until now reaches 4600.
    return !record.uploadComplete && now * 1000 < record.created * 1000 + config_.uploadWindow.count();
}

uint64_t StorageQuota::charge(const KeyRecord& record, int64_t now) const {
    if (record.uploadComplete || reserving(record, now))
        return record.totalSize();
    uint64_t total = 0;
    for (Json::ArrayIndex i = 0; i < record.files.size(); ++i)
        total = saturatingAdd(total,
                              std::min(storedBytes(storedFilePath(config_.storageDir, record.uploadToken, i)),
                                       record.files[i]["size"].asUInt64()));
    // Reads writing_, so the caller must hold lock_.
    auto it = writing_.find(record.key);
    return saturatingAdd(total, it == writing_.end() ? 0 : it->second);
}

bool StorageQuota::fits(const KeyRecord& record, uint64_t adding, const std::vector<KeyRecord>& others,
                        int64_t now, const std::string& skippedKey, uint64_t ownExtra) const {
    uint64_t device = ownExtra, account = ownExtra, service = ownExtra;
    for (const auto& other : others) {
        // The caller passes this key's own bytes as ownExtra, which starts all three totals.
        if (other.key == skippedKey)
            continue;
        const uint64_t c = charge(other, now);
        service = saturatingAdd(service, c);
        if (other.ownerDevice == record.ownerDevice)
            device = saturatingAdd(device, c);
        if (!record.ownerUser.empty() && other.ownerUser == record.ownerUser)
            account = saturatingAdd(account, c);
    }
    return withinQuota(service, adding, config_.storageQuota) &&
           withinQuota(device, adding, config_.deviceStorageQuota) &&
           (record.ownerUser.empty() || withinQuota(account, adding, config_.accountStorageQuota));
}

bool StorageQuota::admits(const KeyRecord& record, int64_t now) {
    const auto live = store_.storedUploadKeys(now);
    std::lock_guard g(lock_);
    return fits(record, record.totalSize(), live, now, record.key, 0);
}

StorageQuota::Write StorageQuota::startWrite(const KeyRecord& record, size_t index, uint64_t from,
                                             uint64_t length, int64_t now) {
    Write write;
    if (reserving(record, now)) {
        write.admitted_ = true; // within what the key reserved when it was made
        return write;
    }
    const auto live = store_.storedUploadKeys(now);
    std::lock_guard g(lock_);
    // The key itself counts what it stored, with this file cut back to where the write starts.
    uint64_t own = 0;
    // For a file with 60 bytes stored, a write of 50 from 40 counts 40 here and 50 as the
    // addition, not 110.
    for (Json::ArrayIndex i = 0; i < record.files.size(); ++i) {
        const uint64_t declared = record.files[i]["size"].asUInt64();
        own = saturatingAdd(
            own, i == index ? std::min(from, declared)
                            : std::min(storedBytes(storedFilePath(config_.storageDir, record.uploadToken, i)),
                                       declared));
    }
    if (auto it = writing_.find(record.key); it != writing_.end())
        own = saturatingAdd(own, it->second);
    if (!fits(record, length, live, now, record.key, own))
        return write;
    // Checked and entered under one lock, so two writes cannot both take the last free bytes.
    writing_[record.key] += length;
    write.owner_ = this;
    write.key_ = record.key;
    write.bytes_ = length;
    write.admitted_ = true;
    return write;
}

} // namespace trivane::service
