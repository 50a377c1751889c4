// Short forms of the web links of stored uploads, kept in their own SQLite file, or in the shared
// store when several nodes share one.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace trivane::service {

class Store;

class ShortLinks {
public:
    ShortLinks(const std::string& databasePath, Store& store);
    ~ShortLinks();
    ShortLinks(const ShortLinks&) = delete;
    ShortLinks& operator=(const ShortLinks&) = delete;

    // The code that stands for `longUrl` until `expires`; the same code when asked again.
    std::string shorten(const std::string& longUrl, int64_t expires);
    // The link behind `code`, while it has not expired.
    std::optional<std::string> resolve(const std::string& code, int64_t now);
    void purge(int64_t now);

private:
    std::mutex lock_;
    sqlite3* db_ = nullptr;
    Store* shared_ = nullptr;
};

} // namespace trivane::service
