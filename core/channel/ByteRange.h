// The byte-range headers of the peer exchange. Every number is a full 64-bit
// decimal; one that does not fit is refused, never wrapped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Moravel {

// "Range: bytes=START-[END]"; only the start matters: the answer runs to the end.
struct RangeRequest {
    uint64_t start = 0;
    std::optional<uint64_t> end;
};
std::optional<RangeRequest> parseRange(std::string_view value);

// "Content-Range: bytes START-[SECOND]..."; the peers write the total size as
// SECOND and after the slash. `total` is set when "/N" follows.
struct ContentRange {
    uint64_t start = 0;
    std::optional<uint64_t> second;
    std::optional<uint64_t> total;
};
std::optional<ContentRange> parseContentRange(std::string_view value);

// A plain decimal number (digits only, surrounding blanks allowed), nothing on overflow.
std::optional<uint64_t> parseDecimal(std::string_view text);

// "bytes START-TOTAL/TOTAL", as the peers write it.
std::string formatContentRange(uint64_t start, uint64_t total);

} // namespace Moravel
