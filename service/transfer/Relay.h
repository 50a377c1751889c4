// The relay: one sender's PUT streamed into one receiver's GET through a small bounded buffer.
// Nothing of the file is kept once both ends are done.
#pragma once

#include "api/Context.h"
#include "http/Http.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace trivane::service {

class Relay {
public:
    explicit Relay(Context& context) : context_(context) {}

    // A new stream for a file of `size` bytes; returns its unguessable id.
    std::string open(uint64_t size);
    void close(const std::string& id);
    size_t openStreams();
    // Whether either end of the stream has come; nothing once the stream is closed.
    std::optional<bool> attached(const std::string& id);

    asio::awaitable<void> put(const std::string& id, const Request& head, BodyReader& body,
                              ResponseWriter& out);
    asio::awaitable<void> get(const std::string& id, const Request& head, ResponseWriter& out);

private:
    struct Stream;
    std::shared_ptr<Stream> find(const std::string& id);

    Context& context_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<Stream>> streams_;
};

} // namespace trivane::service
