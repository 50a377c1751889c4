// Feeds arbitrary header values to the Range and Content-Range parsers; what they
// accept must hold together.
#include "channel/ByteRange.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto range = Moravel::parseRange(text)) {
        if (text.find("bytes=") == std::string_view::npos)
            std::abort();
    }
    if (const auto range = Moravel::parseContentRange(text)) {
        const std::string written =
            Moravel::formatContentRange(range->start, range->total.value_or(range->start));
        const auto again = Moravel::parseContentRange(written);
        if (!again || again->start != range->start)
            std::abort();
    }
    (void)Moravel::parseDecimal(text);
    return 0;
}
