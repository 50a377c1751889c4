// Byte offsets from the Range and Content-Range headers peers send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trivane::service {

// "bytes=N-" or "bytes=N-M": N. Absent header: 0. Anything else: nullopt.
std::optional<uint64_t> rangeStart(const std::string& header);
// "bytes N-..." : N. Absent header: 0. Anything else: nullopt.
std::optional<uint64_t> contentRangeStart(const std::string& header);
// "bytes N-(size-1)/size" for a partial answer.
std::string contentRangeFor(uint64_t start, uint64_t size);

} // namespace trivane::service
