// Finds what AddressSanitizer, LeakSanitizer or UBSan wrote into a process's error output.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace test_support {

// The part of `errors` from the first sanitizer report on (at most about 8 KB); "" when there is none.
inline std::string sanitizerReport(std::string_view errors) {
    constexpr std::array<std::string_view, 3> markers = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                                         "runtime error:"};
    size_t first = std::string_view::npos;
    for (std::string_view marker : markers)
        first = std::min(first, errors.find(marker));
    if (first == std::string_view::npos)
        return {};
    const size_t lineStart = errors.rfind('\n', first);
    return std::string(errors.substr(lineStart == std::string_view::npos ? 0 : lineStart + 1, 8192));
}

} // namespace test_support
