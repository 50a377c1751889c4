// What one transfer may hold, stated once. Key creation, key update, a my-device upload and every
// state request of a key check a list against the same limits, and the body limits of those
// requests follow from them, so that a list accepted when its key was made fits every later
// request about it.
#pragma once

#include <cstddef>
#include <string_view>

namespace trivane::service {

constexpr size_t kMaxFiles = 100000;
constexpr size_t kMaxNameBytes = 4096; // one name, UTF-8
// All names of one list together, counted as written in JSON (a control character as \u00XX, a
// quote or backslash with its escape), so that the body limit below holds for any list under it.
constexpr size_t kMaxListNameBytes = size_t{8} << 20;
// One entry of a state request besides its name's text: {"name":"","size":N,"time":T}, with the
// widest numbers and room for a "sent" member and spaces.
constexpr size_t kListEntryBytes = 160;
// The members of a request beside its list (key, state, network description, black list).
constexpr size_t kListRequestSlack = size_t{64} << 10;
// The largest body of a request that carries a file list.
constexpr size_t kListBodyLimit = kMaxFiles * kListEntryBytes + kMaxListNameBytes + kListRequestSlack;

// JSON values a body may hold: a list request's entries have at most four values each (the
// entry, its name, size and time); any other request is small.
constexpr size_t kMaxListJsonValues = 4 * kMaxFiles + 4096;
constexpr size_t kMaxJsonValues = 65536;

// Whether a request to `path` (as requested, "/api/v1/key/create") carries a file list, and so
// takes the list limits above instead of the service's usual ones.
bool carriesFileList(std::string_view path);

// The bytes `text` takes inside a JSON string as the service and its clients write it.
size_t jsonTextBytes(std::string_view text);

// An upper bound on the number of values in JSON `text` (one more than its commas and opening
// brackets outside strings), found without parsing it, so that a body of many tiny values is
// refused before it costs the memory of its parsed form.
size_t jsonValueBound(std::string_view text);

} // namespace trivane::service
