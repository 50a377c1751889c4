// Feeds arbitrary header values to the service's Range and Content-Range
// readers: an accepted offset is exactly the decimal the header carries, and
// what the service writes reads back as the offset it was written from.
#include "parse/Ranges.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The value a decimal prefix of `text` would have, or nothing when it does
// not start with a digit or does not fit in 64 bits.
bool leadingDecimal(const std::string& text, uint64_t& value) {
    value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return i > 0;
}

void checkAccepted(const std::string& header, const char* prefix, std::optional<uint64_t> start) {
    if (!start)
        return;
    if (header.empty()) {
        if (*start != 0)
            std::abort();
        return;
    }
    const std::string rest = header.substr(std::string(prefix).size());
    uint64_t expected = 0;
    if (!header.starts_with(prefix) || !leadingDecimal(rest, expected) || expected != *start)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace trivane::service;
    const std::string header(reinterpret_cast<const char*>(data), size);
    checkAccepted(header, "bytes=", rangeStart(header));
    checkAccepted(header, "bytes ", contentRangeStart(header));

    if (size >= 16) {
        uint64_t start = 0, total = 0;
        for (int i = 0; i < 8; ++i) {
            start = start << 8 | data[i];
            total = total << 8 | data[8 + i];
        }
        const auto again = contentRangeStart(contentRangeFor(start, total));
        if (!again || *again != start)
            std::abort();
    }
    return 0;
}
