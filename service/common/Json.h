// Small helpers every part of the service shares: the clock of stored times and JSON texts.
#pragma once

#include <cstdint>
#include <json/value.h>
#include <optional>
#include <string>

namespace trivane::service {

int64_t unixNow();

// A JSON object from a request body; an empty body is an empty object.
std::optional<Json::Value> parseJsonObject(const std::string& text);
std::string writeJson(const Json::Value& value);

} // namespace trivane::service
