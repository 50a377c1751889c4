// One entry of a remote folder listing.
#pragma once

#include <cstdint>
#include <string>

namespace Moravel {

struct ListingEntry {
    std::wstring path; // from the shared folder on, "/" separated
    uint64_t size = 0;
    int32_t time = 0; // modification time, seconds since 1970
    bool isDirectory = false;
};

} // namespace Moravel
