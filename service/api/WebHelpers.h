// The small web helpers the desktop interface calls: link shortening and QR chart images.
#pragma once

#include "api/Context.h"
#include "api/ShortLinks.h"
#include "http/Http.h"

#include <optional>

namespace trivane::service {

class WebHelpers {
public:
    explicit WebHelpers(Context& context);
    // The answer when `request` is for one of the helpers, nullopt otherwise.
    std::optional<Response> handle(const Request& request);

private:
    Response shorten(const Request& request);
    Response follow(const std::string& code);
    Response chart(const Request& request);

    Context& context_;
    ShortLinks links_;
};

} // namespace trivane::service
