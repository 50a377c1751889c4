#include "parse/FileLists.h"

#include <algorithm>

namespace trivane::service {

ListRefusal checkListLimits(const Json::Value& list) {
    if (!list.isArray())
        return ListRefusal::None;
    if (list.size() > kMaxFiles)
        return ListRefusal::TooManyFiles;
    size_t total = 0;
    static constexpr std::string_view nameKey = "name";
    for (const auto& entry : list) {
        const Json::Value* name =
            entry.isObject() ? entry.find(nameKey.data(), nameKey.data() + nameKey.size()) : nullptr;
        if (!name || !name->isString())
            continue;
        const char* begin = nullptr;
        const char* end = nullptr;
        name->getString(&begin, &end);
        const std::string_view text(begin, static_cast<size_t>(end - begin));
        if (text.size() > kMaxNameBytes)
            return ListRefusal::NamesTooLong;
        total += jsonTextBytes(text);
        if (total > kMaxListNameBytes)
            return ListRefusal::NamesTooLong;
    }
    return ListRefusal::None;
}

std::optional<Json::Value> readFileList(const Json::Value& body, ListRefusal* why) {
    ListRefusal ignored;
    ListRefusal& refusal = why ? *why : ignored;
    refusal = ListRefusal::Invalid;
    const Json::Value& file = body.isObject() ? body["file"] : Json::Value::nullSingleton();
    Json::Value out(Json::arrayValue);
    if (file.isNull()) {
        refusal = ListRefusal::None;
        return out;
    }
    if (!file.isArray())
        return std::nullopt;
    if (refusal = checkListLimits(file); refusal != ListRefusal::None)
        return std::nullopt;
    refusal = ListRefusal::Invalid;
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
        const uint64_t bytes = size.isNull() ? 0 : size.asUInt64();
        // A total that wraps around would pass any quota check.
        if (bytes > UINT64_MAX - total)
            return std::nullopt;
        total += bytes;
        f["size"] = Json::UInt64(bytes);
        out.append(f);
    }
    refusal = ListRefusal::None;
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
