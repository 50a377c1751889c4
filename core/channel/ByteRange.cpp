/*
 * Both header parsers trim the value, match all of it against a pattern and then convert the
 * captured digits, so a value is turned down either for its shape or for a number past 64 bits.
 * The patterns are static locals, compiled on first use and kept for later calls.
 */
#include "channel/ByteRange.h"

#include <boost/regex.hpp>
#include <charconv>

namespace Moravel {

namespace {
std::optional<uint64_t> digitsToNumber(const char* first, const char* last) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

std::optional<uint64_t> optionalNumber(const boost::csub_match& group, bool& ok) {
    if (!group.matched || group.length() == 0)
        return std::nullopt;
    auto value = digitsToNumber(group.first, group.second);
    // A missing or empty group returns earlier and leaves ok alone; digits that overflow clear it.
    // That lets the caller tell "bytes=5-", which has no end, from an end too large to hold.
    ok = ok && value.has_value();
    return value;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
} // namespace

std::optional<uint64_t> parseDecimal(std::string_view text) {
    text = trimmed(text);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return digitsToNumber(text.data(), text.data() + text.size());
}

std::optional<RangeRequest> parseRange(std::string_view value) {
    static const boost::regex pattern(R"(bytes=(\d+)-(\d*))");
    value = trimmed(value);
    boost::cmatch match;
    if (!boost::regex_match(value.data(), value.data() + value.size(), match, pattern))
        return std::nullopt;
    auto start = digitsToNumber(match[1].first, match[1].second);
    bool ok = start.has_value();
    RangeRequest range;
    range.end = optionalNumber(match[2], ok);
    if (!ok)
        return std::nullopt;
    range.start = *start;
    return range;
}

std::optional<ContentRange> parseContentRange(std::string_view value) {
    static const boost::regex pattern(R"(bytes (\d+)-(\d*)(?:/(\d+))?.*)");
    value = trimmed(value);
    boost::cmatch match;
    if (!boost::regex_match(value.data(), value.data() + value.size(), match, pattern))
        return std::nullopt;
    auto start = digitsToNumber(match[1].first, match[1].second);
    bool ok = start.has_value();
    ContentRange range;
    range.second = optionalNumber(match[2], ok);
    range.total = optionalNumber(match[3], ok);
    if (!ok)
        return std::nullopt;
    // Dereferenced only after the ok check, since start is empty when its digits overflow.
    range.start = *start;
    return range;
}

std::string formatContentRange(uint64_t start, uint64_t total) {
    // Start 100 of 500 gives "bytes 100-500/500".
    return "bytes " + std::to_string(start) + "-" + std::to_string(total) + "/" + std::to_string(total);
}

} // namespace Moravel
