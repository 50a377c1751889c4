// Log lines to standard error. Callers never pass passwords, tokens or file paths' secrets.
#pragma once

#include <string_view>

namespace trivane::service {

void logLine(std::string_view text);

} // namespace trivane::service
