/*
 * Turns clients' JSON file lists into checked or compact forms and compares them by position. A
 * key request's list goes through fileListOf, which applies checkListLimits, rebuilds each entry
 * from its name and size alone and guards the sum of the sizes. keyFileList and fileListJson
 * convert between the stored JSON and a FileList. readFileReport notes which types a state request
 * held, and senderFiles and receiverHas later judge those notes by different rules. A file is
 * matched by its index together with its name, so the converters keep one output entry per input
 * entry.
 */
#include "parse/FileLists.h"

#include <algorithm>

namespace trivane::service {

ListRefusal checkListLimits(const Json::Value& list) {
    if (!list.isArray())
        return ListRefusal::None;
    // Checked before the loop, so the walk over the names is never longer than kMaxFiles entries.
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
        // Yields pointers into the value itself, so the name is measured without a copy and a zero
        // byte inside it does not cut it short.
        name->getString(&begin, &end);
        const std::string_view text(begin, static_cast<size_t>(end - begin));
        if (text.size() > kMaxNameBytes)
            return ListRefusal::NamesTooLong;
        // The limit on one name counts its raw bytes, while the limit on the sum counts what
        // jsonTextBytes gives for each name.
        total += jsonTextBytes(text);
        if (total > kMaxListNameBytes)
            return ListRefusal::NamesTooLong;
    }
    return ListRefusal::None;
}

namespace {

// readFileList's work; with `taken`, each entry of `file` is dropped once read, so that a long
// list is never held twice at full size.
std::optional<Json::Value> fileListOf(const Json::Value& file, Json::Value* taken, ListRefusal& refusal) {
    // Set first so that each early return below reports Invalid unless a more exact reason
    // replaces it.
    refusal = ListRefusal::Invalid;
    Json::Value out(Json::arrayValue);
    if (file.isNull()) {
        refusal = ListRefusal::None;
        return out;
    }
    if (!file.isArray())
        return std::nullopt;
    if (refusal = checkListLimits(file); refusal != ListRefusal::None)
        return std::nullopt;
    // The limit check has just overwritten the reason with None, so it is set back for the
    // refusals in the loop.
    refusal = ListRefusal::Invalid;
    uint64_t total = 0;
    for (Json::ArrayIndex i = 0; i < file.size(); ++i) {
        const Json::Value& entry = file[i];
        if (!entry.isObject())
            return std::nullopt;
        const Json::Value& name = entry["name"];
        const Json::Value& size = entry["size"];
        // A missing member reads as null here, so a missing name and an explicit null are both
        // accepted and become "", and a missing size becomes 0.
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
        out.append(std::move(f));
        // Must stay after the last use of entry, name and size, which refer into this same
        // element. Assigning null keeps the array's length, so the loop's bound holds. If a later
        // entry is refused, the earlier ones are already gone from the caller's body.
        if (taken)
            (*taken)[i] = Json::Value();
    }
    refusal = ListRefusal::None;
    return out;
}

} // namespace

std::optional<Json::Value> readFileList(const Json::Value& body, ListRefusal* why) {
    ListRefusal ignored;
    const Json::Value& file = body.isObject() ? body["file"] : Json::Value::nullSingleton();
    return fileListOf(file, nullptr, why ? *why : ignored);
}

std::optional<Json::Value> takeFileList(Json::Value& body, ListRefusal* why) {
    ListRefusal ignored;
    // Tested before the lookup below, because operator[] on a non-const value would add a null
    // "file" member to the body.
    if (!body.isObject() || !body.isMember("file"))
        return fileListOf(Json::Value::nullSingleton(), nullptr, why ? *why : ignored);
    Json::Value& file = body["file"];
    return fileListOf(file, file.isArray() ? &file : nullptr, why ? *why : ignored);
}

bool withinQuota(uint64_t reserved, uint64_t adding, uint64_t quota) {
    // The first test keeps the unsigned subtraction from wrapping. With reserved 90 and quota 100,
    // adding 10 fits and adding 20 does not; with reserved 120 nothing fits, not even 0.
    return reserved <= quota && adding <= quota - reserved;
}

FileList keyFileList(const Json::Value& files) {
    FileList out;
    if (!files.isArray())
        return out;
    out.reserve(files.size());
    // An entry that is no object still adds a default ListedFile, so the files after it keep their
    // index.
    for (const auto& entry : files) {
        ListedFile f;
        if (entry.isObject()) {
            const Json::Value& name = entry["name"];
            const Json::Value& size = entry["size"];
            const Json::Value& time = entry["time"];
            f.name = name.isString() ? name.asString() : std::string();
            f.size = size.isUInt64() ? size.asUInt64() : 0;
            // Follows the presence of the member, not its type: a time that is no whole number
            // gives hasTime true with time 0.
            f.hasTime = entry.isMember("time");
            f.time = time.isInt64() ? time.asInt64() : 0;
        }
        out.push_back(std::move(f));
    }
    return out;
}

Json::Value fileListJson(const FileList& files) {
    Json::Value out(Json::arrayValue);
    for (const ListedFile& file : files) {
        Json::Value f;
        f["name"] = file.name;
        f["size"] = Json::UInt64(file.size);
        if (file.hasTime)
            f["time"] = Json::Int64(file.time);
        out.append(std::move(f));
    }
    return out;
}

FileReport readFileReport(const Json::Value& list) {
    if (!list.isArray())
        return std::nullopt;
    std::vector<ReportedFile> out;
    out.reserve(list.size());
    for (const auto& entry : list) {
        ReportedFile f;
        f.isEntry = entry.isObject();
        if (f.isEntry) {
            const Json::Value& name = entry["name"];
            const Json::Value& size = entry["size"];
            const Json::Value& time = entry["time"];
            f.nameIsText = name.isString();
            // Wider than nameIsText. The number 7 has the text "7", which receiverHas can match,
            // while senderFiles reads it as an empty name.
            f.nameHasText = name.isConvertibleTo(Json::stringValue);
            if (f.nameHasText)
                f.name = name.asString();
            f.sizeIsWhole = size.isUInt64();
            if (f.sizeIsWhole)
                f.size = size.asUInt64();
            f.timeIsWhole = time.isInt64();
            if (f.timeIsWhole)
                f.time = time.asInt64();
        }
        out.push_back(std::move(f));
    }
    return out;
}

// One entry that is no object voids the whole list, but a member of the wrong type only falls back
// to "" or 0. Every file gets hasTime true, even when its time was missing and reads as 0.
std::optional<FileList> senderFiles(const FileReport& reported) {
    if (!reported)
        return std::nullopt;
    FileList out;
    out.reserve(reported->size());
    for (const ReportedFile& entry : *reported) {
        if (!entry.isEntry)
            return std::nullopt;
        ListedFile f;
        f.name = entry.nameIsText ? entry.name : std::string();
        f.size = entry.sizeIsWhole ? entry.size : 0;
        f.time = entry.timeIsWhole ? entry.time : 0;
        f.hasTime = true;
        out.push_back(std::move(f));
    }
    return out;
}

std::optional<FileList> senderFiles(const FileReport& reported, const FileList& keyFiles) {
    if (!reported || reported->size() != keyFiles.size())
        return std::nullopt;
    // Names are compared index by index, so the same files in another order are refused. Sizes and
    // times are left out of the comparison and may differ from the key's.
    for (size_t i = 0; i < reported->size(); ++i) {
        const ReportedFile& entry = (*reported)[i];
        if (!entry.isEntry || !entry.nameIsText || entry.name != keyFiles[i].name)
            return std::nullopt;
    }
    return senderFiles(reported);
}

void trimToKeyList(FileReport& reported, size_t keyFiles) {
    // The size test makes this a cut only; without it, resize would pad a shorter report with
    // blank entries.
    if (reported && reported->size() > keyFiles)
        reported->resize(keyFiles);
}

std::optional<uint64_t> receiverHas(const FileReport& reported, size_t i, std::string_view name,
                                    uint64_t size) {
    if (!reported || i >= reported->size())
        return std::nullopt;
    const ReportedFile& entry = (*reported)[i];
    // A name that has no text (a list or an object) names no file rather than failing the request.
    if (!entry.isEntry || !entry.sizeIsWhole || !entry.nameHasText || entry.name != name)
        return std::nullopt;
    // Caps the claim at the key's size: a report of 700 bytes for a file of 500 gives 500.
    return std::min(entry.size, size);
}

std::optional<uint64_t> receiverHas(const FileReport& reported, const FileList& files, size_t i) {
    return receiverHas(reported, i, files[i].name, files[i].size);
}

// A key with no files counts as held even without a report, since the loop never runs. A file of 0
// bytes still has to be reported under its name.
bool allHeld(const FileReport& reported, const FileList& files) {
    for (size_t i = 0; i < files.size(); ++i) {
        auto have = receiverHas(reported, files, i);
        if (!have || *have != files[i].size)
            return false;
    }
    return true;
}

} // namespace trivane::service
