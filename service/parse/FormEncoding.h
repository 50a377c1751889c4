// Bodies in the form encoding (application/x-www-form-urlencoded): name=value pairs joined by "&".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trivane::service {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The pairs in body order, names and values decoded ("+" is a space, "%XX" a byte). Empty pieces
// between two "&" are skipped. Nothing when an escape is broken or a decoded text is not UTF-8.
std::optional<FormFields> parseForm(std::string_view body);

bool isValidUtf8(std::string_view text);

} // namespace trivane::service
