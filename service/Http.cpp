#include "Http.h"

namespace trivane::service {

Response jsonResponse(int status, const std::string& jsonText) {
    return Response{status, "application/json", jsonText, {}};
}

Response textResponse(int status, const std::string& text) {
    return Response{status, "text/plain; charset=utf-8", text, {}};
}

asio::awaitable<void> ResponseWriter::writeWhole(const Response& response) {
    auto headers = response.headers;
    headers.emplace_back("Content-Type", response.contentType);
    co_await writeHeader(response.status, headers, response.body.size());
    if (!response.body.empty())
        co_await write(response.body.data(), response.body.size());
}

} // namespace trivane::service
