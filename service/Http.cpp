/*
 * Builds small whole replies, sends them through a ResponseWriter, and wakes waiting signals when
 * a client's connection closes.
 */
#include "Http.h"

#include "Signal.h"

namespace trivane::service {

Response jsonResponse(int status, const std::string& jsonText) {
    return Response{status, "application/json", jsonText, {}, {}, {}};
}

Response textResponse(int status, const std::string& text) {
    return Response{status, "text/plain; charset=utf-8", text, {}, {}, {}};
}

void ClientWatch::wakeOnClose(std::shared_ptr<Signal> signal) {
    // After the close nobody walks the list again, so a late signal is notified at once.
    if (gone_)
        signal->notify();
    else
        waiting_.push_back(signal);
}

void ClientWatch::closed() {
    gone_ = true;
    // Entries are held weakly; one whose waiter has already ended is skipped.
    for (const auto& waiting : waiting_)
        if (auto signal = waiting.lock())
            signal->notify();
    waiting_.clear();
}

asio::awaitable<void> ResponseWriter::writeWhole(const Response& response) {
    auto headers = response.headers;
    headers.emplace_back("Content-Type", response.contentType);
    co_await writeHeader(response.status, headers, response.body.size());
    if (!response.body.empty())
        co_await write(response.body.data(), response.body.size());
}

} // namespace trivane::service
