// Small helpers every part of the service shares: the clock of stored times and JSON texts.
#pragma once

#include "common/Clock.h"
#include "parse/TransferLimits.h"

#include <cstdint>
#include <json/value.h>
#include <optional>
#include <string>

namespace trivane::service {

// A JSON object from a request body; an empty body is an empty object. A body that may hold more
// than `maxValues` values is refused unparsed.
std::optional<Json::Value> parseJsonObject(const std::string& text, size_t maxValues = kMaxJsonValues);
std::string writeJson(const Json::Value& value);

} // namespace trivane::service
