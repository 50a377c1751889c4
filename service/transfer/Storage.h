// Stored uploads: files of async keys kept on disk until their key expires, and the key's web page.
// Files are stored by their index in the list, never by the sender's names.
#pragma once

#include "api/Context.h"
#include "http/Http.h"

#include <mutex>
#include <set>
#include <string>

namespace trivane::service {

class Storage {
public:
    explicit Storage(Context& context);

    asio::awaitable<void> put(const std::string& uploadToken, const std::string& index, const Request& head,
                              BodyReader& body, ResponseWriter& out);
    asio::awaitable<void> get(const std::string& downloadToken, const std::string& index, const Request& head,
                              ResponseWriter& out);
    Response page(const std::string& downloadToken);

    uint64_t storedSize(const KeyRecord& record, size_t index) const;
    bool allStored(const KeyRecord& record) const;
    void remove(const KeyRecord& record);

private:
    std::string fileFor(const KeyRecord& record, size_t index) const;

    Context& context_;
    std::mutex lock_;
    std::set<std::string> writing_; // files with an upload in progress
};

} // namespace trivane::service
