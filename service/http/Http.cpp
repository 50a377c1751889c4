/*
 * Builds complete responses, writes them through a ResponseWriter, and passes on the news that a
 * client has left.
 */
#include "http/Http.h"

#include "http/Signal.h"

namespace trivane::service {

Response jsonResponse(int status, const std::string& jsonText) {
    return Response{status, "application/json", jsonText, {}, {}, {}};
}

Response textResponse(int status, const std::string& text) {
    return Response{status, "text/plain; charset=utf-8", text, {}, {}, {}};
}

void ClientWatch::wakeOnClose(std::shared_ptr<Signal> signal) {
    // Held weakly, so that a registered callback does not keep the signal alive after its waiter
    // is done.
    onClose([waiting = std::weak_ptr<Signal>(signal)] {
        if (auto signal = waiting.lock())
            signal->notify();
    });
}

void ClientWatch::onClose(std::function<void()> callback) {
    if (gone_)
        callback();
    else
        onClose_.push_back(std::move(callback));
}

void ClientWatch::closed() {
    // Set before the callbacks run, so one that calls onClose again has its new callback run at
    // once instead of growing the list.
    gone_ = true;
    auto callbacks = std::move(onClose_);
    onClose_.clear();
    for (const auto& callback : callbacks)
        callback();
}

asio::awaitable<void> ResponseWriter::writeWhole(const Response& response) {
    auto headers = response.headers;
    headers.emplace_back("Content-Type", response.contentType);
    co_await writeHeader(response.status, headers, response.body.size());
    if (!response.body.empty())
        co_await write(response.body.data(), response.body.size());
}

} // namespace trivane::service
