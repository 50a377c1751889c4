#include "parse/FileLists.h"

#include <algorithm>

namespace trivane::service {

std::optional<Json::Value> readFileList(const Json::Value& body) {
    const Json::Value& file = body["file"];
    Json::Value out(Json::arrayValue);
    if (file.isNull())
        return out;
    if (!file.isArray() || file.size() > kMaxFiles)
        return std::nullopt;
    uint64_t total = 0;
    for (const auto& entry : file) {
        if (!entry.isObject())
            return std::nullopt;
        const Json::Value& name = entry["name"];
        const Json::Value& size = entry["size"];
        if ((!name.isNull() && !name.isString()) || (!size.isNull() && !size.isUInt64()))
            return std::nullopt;
        Json::Value f;
        f["name"] = name.isString() ? name.asString() : "";
        if (f["name"].asString().size() > kMaxNameBytes)
            return std::nullopt;
        const uint64_t bytes = size.isNull() ? 0 : size.asUInt64();
        // A total that wraps around would pass any quota check.
        if (bytes > UINT64_MAX - total)
            return std::nullopt;
        total += bytes;
        f["size"] = Json::UInt64(bytes);
        out.append(f);
    }
    return out;
}

bool withinQuota(uint64_t reserved, uint64_t adding, uint64_t quota) {
    return reserved <= quota && adding <= quota - reserved;
}

std::optional<Json::Value> senderFiles(const Json::Value& reported) {
    if (!reported.isArray())
        return std::nullopt;
    Json::Value out(Json::arrayValue);
    for (const auto& entry : reported) {
        if (!entry.isObject())
            return std::nullopt;
        Json::Value f;
        f["name"] = entry["name"].isString() ? entry["name"].asString() : "";
        f["size"] = entry["size"].isUInt64() ? entry["size"].asUInt64() : Json::UInt64(0);
        f["time"] = entry["time"].isInt64() ? entry["time"].asInt64() : Json::Int64(0);
        out.append(f);
    }
    return out;
}

std::optional<Json::Value> senderFiles(const Json::Value& reported, const Json::Value& keyFiles) {
    if (!reported.isArray() || reported.size() != keyFiles.size())
        return std::nullopt;
    for (Json::ArrayIndex i = 0; i < reported.size(); ++i) {
        const Json::Value& name = reported[i].isObject() ? reported[i]["name"] : Json::Value();
        if (!name.isString() || name.asString() != keyFiles[i]["name"].asString())
            return std::nullopt;
    }
    return senderFiles(reported);
}

void trimToKeyList(Json::Value& reported, const Json::Value& keyFiles) {
    if (reported.isArray() && reported.size() > keyFiles.size())
        reported.resize(keyFiles.size());
    else if (!reported.isArray())
        reported = Json::Value();
}

std::optional<uint64_t> receiverHas(const Json::Value& reported, const Json::Value& files,
                                    Json::ArrayIndex i) {
    if (!reported.isArray() || i >= reported.size())
        return std::nullopt;
    const Json::Value& entry = reported[i];
    // A name that has no text (a list or an object) names no file rather than failing the request.
    if (!entry.isObject() || !entry["size"].isUInt64() || !entry["name"].isConvertibleTo(Json::stringValue) ||
        entry["name"].asString() != files[i]["name"].asString())
        return std::nullopt;
    return std::min(entry["size"].asUInt64(), files[i]["size"].asUInt64());
}

bool allHeld(const Json::Value& reported, const Json::Value& files) {
    for (Json::ArrayIndex i = 0; i < files.size(); ++i) {
        auto have = receiverHas(reported, files, i);
        if (!have || *have != files[i]["size"].asUInt64())
            return false;
    }
    return true;
}

} // namespace trivane::service
