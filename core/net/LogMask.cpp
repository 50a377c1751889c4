/*
 * Masks in two passes: members are blanked by name in a rebuilt JSON copy, then the given secret
 * values are replaced wherever they still occur, which also covers text that is not JSON.
 */
#include "net/LogMask.h"

#include "net/Json.h"

namespace Moravel {

namespace {
bool isSecretName(const std::string& name) {
    return name == "password" || name == "access_token";
}
} // namespace

Json::Value maskSecretMembers(const Json::Value& value) {
    if (value.isObject()) {
        Json::Value out(Json::objectValue);
        for (const std::string& name : value.getMemberNames())
            out[name] = isSecretName(name) ? Json::Value("***") : maskSecretMembers(value[name]);
        return out;
    }
    if (value.isArray()) {
        Json::Value out(Json::arrayValue);
        for (const Json::Value& item : value)
            out.append(maskSecretMembers(item));
        return out;
    }
    return value;
}

std::string maskForLog(const std::string& text, const std::vector<std::string>& secrets) {
    std::string out = text;
    Json::Value parsed;
    if (!out.empty() && parseJson(out, parsed) && (parsed.isObject() || parsed.isArray())) {
        out = writeCompact(maskSecretMembers(parsed));
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
    }
    for (const std::string& secret : secrets) {
        if (secret.empty())
            continue;
        // Resumes after the three asterisks: a match at 5 continues at 8. Searching from `at`
        // again would never end for a secret such as "*".
        for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
            out.replace(at, secret.size(), "***");
    }
    return out;
}

} // namespace Moravel
