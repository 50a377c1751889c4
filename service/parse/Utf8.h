// UTF-8 checks for texts the service echoes: what is not well-formed UTF-8 becomes U+FFFD.
#pragma once

#include <json/value.h>
#include <string>
#include <string_view>

namespace trivane::service {

bool wellFormedUtf8(std::string_view text);
// Each ill-formed piece (a stray byte, a cut-off sequence, an overlong form, a surrogate, a code
// point past U+10FFFF: a byte that starts no sequence with the continuation bytes after it) replaced
// by one U+FFFD; well-formed text unchanged.
std::string repairedUtf8(std::string_view text);
// `value` with every text and member name repaired; unchanged when all are well formed.
Json::Value repairedTexts(const Json::Value& value);

} // namespace trivane::service
