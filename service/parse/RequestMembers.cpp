/*
 * Tests the type of each JSON value before converting it, since a failed conversion in the JSON
 * library throws and a wrong type from a client is an expected case.
 */
#include "parse/RequestMembers.h"

namespace trivane::service {

std::string textMember(const Json::Value& object, const char* member) {
    // Looking up a member by name in a list or a number would throw.
    if (!object.isObject())
        return {};
    const Json::Value& v = object[member];
    return v.isString() ? v.asString() : std::string();
}

std::optional<int64_t> wholeNumber(const Json::Value& value) {
    if (value.isInt64())
        return value.asInt64();
    return std::nullopt;
}

std::optional<bool> flag(const Json::Value& value) {
    if (value.isNull())
        return false;
    if (value.isBool())
        return value.asBool();
    if (auto n = wholeNumber(value))
        return *n != 0;
    return std::nullopt;
}

} // namespace trivane::service
