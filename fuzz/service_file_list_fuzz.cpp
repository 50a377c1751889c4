// Feeds arbitrary request bodies to the key requests' file-list check: an
// accepted list holds only named entries with whole sizes, within the limits,
// whose sum does not wrap around; the quota check agrees with exact sums. The bound on a body's
// values, found without parsing it, is never below what the parser makes of it.
#include "JsonBody.h"
#include "Require.h"
#include "parse/FileLists.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using fuzzcheck::require;

size_t valuesIn(const Json::Value& value) {
    size_t count = 1;
    if (value.isArray() || value.isObject())
        for (const auto& member : value)
            count += valuesIn(member);
    return count;
}

void checkQuota(uint64_t reserved, uint64_t adding, uint64_t quota) {
    using trivane::service::withinQuota;
    const unsigned __int128 sum = static_cast<unsigned __int128>(reserved) + adding;
    require(withinQuota(reserved, adding, quota) == (sum <= quota));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace trivane::service;
    const auto body = fuzzcheck::jsonBody(data, size);
    if (!body)
        return 0;
    require(jsonValueBound(std::string_view(reinterpret_cast<const char*>(data), size)) >= valuesIn(*body));
    ListRefusal why;
    const auto list = readFileList(*body, &why);
    require(list.has_value() == (why == ListRefusal::None));
    // Taking the list out of the body reads the same and leaves the list's length.
    Json::Value taken = *body;
    ListRefusal takenWhy;
    const auto took = takeFileList(taken, &takenWhy);
    require(takenWhy == why && took == list);
    require(taken["file"].size() == (*body)["file"].size());
    if (!list)
        return 0;
    const Json::Value& sent = (*body)["file"];
    require(list->isArray() && list->size() == (sent.isNull() ? 0 : sent.size()) &&
            list->size() <= kMaxFiles);
    unsigned __int128 total = 0;
    size_t names = 0;
    for (const auto& entry : *list) {
        require(entry.isObject() && entry.size() == 2 && entry["name"].isString() &&
                entry["size"].isUInt64());
        require(entry["name"].asString().size() <= kMaxNameBytes);
        names += jsonTextBytes(entry["name"].asString());
        total += entry["size"].asUInt64();
    }
    require(total <= UINT64_MAX && names <= kMaxListNameBytes);

    // The quota check, with the list's total against limits around it.
    const uint64_t sum = static_cast<uint64_t>(total);
    const uint64_t first = list->empty() ? 0 : (*list)[0]["size"].asUInt64();
    for (uint64_t quota : {uint64_t{0}, sum, sum + 1, first, UINT64_MAX}) {
        checkQuota(sum, first, quota);
        checkQuota(first, sum, quota);
        checkQuota(UINT64_MAX - first, sum, quota);
    }
    return 0;
}
