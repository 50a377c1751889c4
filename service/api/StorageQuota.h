// What stored uploads may hold on disk: per device, per account (all its devices together) and for
// the whole service. An upload's declared sizes are reserved only while it may still arrive: until
// the upload window after its key was made has passed, or until it completes. After that only the
// bytes it stored count, and a write that comes later must find room for itself; so a device that
// declares much and sends nothing blocks nobody for longer than the window.
#pragma once

#include "common/Config.h"
#include "store/Store.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace trivane::service {

class StorageQuota {
public:
    StorageQuota(const Config& config, Store& store);

    // A write admitted past the upload window: its length counts against the quotas until the
    // object is gone. Empty (false) when refused.
    class Write {
    public:
        Write() = default;
        Write(Write&& other) noexcept;
        Write& operator=(Write&&) = delete;
        ~Write();
        explicit operator bool() const { return admitted_; }

    private:
        friend class StorageQuota;
        StorageQuota* owner_ = nullptr;
        std::string key_;
        uint64_t bytes_ = 0;
        bool admitted_ = false;
    };

    // Whether `record`'s declared files fit beside every other live upload (a key being replaced
    // is not counted twice).
    bool admits(const KeyRecord& record, int64_t now);
    // A write of `length` bytes from `from` into file `index` of `record`, which truncates that
    // file to `from` first.
    Write startWrite(const KeyRecord& record, size_t index, uint64_t from, uint64_t length, int64_t now);

private:
    bool reserving(const KeyRecord& record, int64_t now) const;
    // What `record` counts: declared sizes while reserving, else the bytes stored and being written.
    uint64_t charge(const KeyRecord& record, int64_t now) const;
    // Whether `adding` bytes for `record`'s owner fit beside `others` ones under every quota.
    bool fits(const KeyRecord& record, uint64_t adding, const std::vector<KeyRecord>& others, int64_t now,
              const std::string& skippedKey, uint64_t ownExtra) const;

    const Config& config_;
    Store& store_;
    std::mutex lock_;
    std::map<std::string, uint64_t> writing_; // bytes of admitted late writes, per key
};

} // namespace trivane::service
