// Keeps secrets out of log lines.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

namespace Moravel {

// A copy of `value` whose members named "password" or "access_token", at any
// depth, have their values replaced by "***".
Json::Value maskSecretMembers(const Json::Value& value);

// `text` with every occurrence of each non-empty secret replaced by "***", and,
// when it is JSON, its secret members masked as above.
std::string maskForLog(const std::string& text, const std::vector<std::string>& secrets);

} // namespace Moravel
