/*
 * Reads the start offset out of the two range headers, which differ only in the character after
 * "bytes", and writes the matching answer header.
 */
#include "parse/Ranges.h"

#include <charconv>

namespace trivane::service {

namespace {

std::optional<uint64_t> numberAfter(const std::string& header, const std::string& prefix) {
    if (!header.starts_with(prefix))
        return std::nullopt;
    const char* first = header.data() + prefix.size();
    const char* last = header.data() + header.size();
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    // A suffix range such as "bytes=-500" has no digits before the dash and is refused, as is a
    // number too large for 64 bits. The test against last comes before end is read.
    if (ec != std::errc() || end == first || end == last || *end != '-')
        return std::nullopt;
    return value;
}

} // namespace

std::optional<uint64_t> rangeStart(const std::string& header) {
    if (header.empty())
        return 0;
    return numberAfter(header, "bytes=");
}

std::optional<uint64_t> contentRangeStart(const std::string& header) {
    if (header.empty())
        return 0;
    return numberAfter(header, "bytes ");
}

std::string contentRangeFor(uint64_t start, uint64_t size) {
    // Start 200 of size 1000 gives "bytes 200-999/1000"; the test for 0 keeps size - 1 from
    // wrapping around.
    return "bytes " + std::to_string(start) + "-" + std::to_string(size == 0 ? 0 : size - 1) + "/" +
           std::to_string(size);
}

} // namespace trivane::service
