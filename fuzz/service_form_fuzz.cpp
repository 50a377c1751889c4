// Feeds arbitrary bodies to the collector's form decoder. Whatever it accepts is UTF-8 in every
// name and value, and encoding the decoded pairs again and decoding that gives the same pairs.
#include "Require.h"
#include "net/Json.h"
#include "parse/FormEncoding.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using fuzzcheck::require;
using namespace trivane::service;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto fields = parseForm(body);
    if (!fields)
        return 0;
    std::string again;
    for (const auto& [name, value] : *fields) {
        require(isValidUtf8(name) && isValidUtf8(value));
        again += (again.empty() ? "" : "&") + Moravel::urlEscape(name) + "=" + Moravel::urlEscape(value);
    }
    auto back = parseForm(again);
    require(back.has_value() && *back == *fields);
    return 0;
}
