// Members read from clients' JSON, checked for type and range: a reader answers what the member
// holds or that it holds something else, and never throws.
#pragma once

#include <cstdint>
#include <json/value.h>
#include <optional>
#include <string>

namespace trivane::service {

// A member that should hold text: empty when it is missing or holds anything else.
std::string textMember(const Json::Value& object, const char* member);

// A whole number that fits in 64 signed bits (1000 and 1e3 alike); nothing for other values.
std::optional<int64_t> wholeNumber(const Json::Value& value);

// A missing flag is false; true, false and whole numbers (non-zero for true) are flags.
std::optional<bool> flag(const Json::Value& value);

} // namespace trivane::service
