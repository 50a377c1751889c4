// Feeds arbitrary bodies to the transfer state requests' checks, with the
// body's "registered" list standing for the key's file list: reading never
// throws, an accepted request is what the body says, and the offsets offered
// back never exceed a file's size. The same bodies stand for stored device
// descriptions and key requests: their members are read without throwing and
// texts are echoed as well-formed UTF-8. What a session keeps of a request's list
// never outgrows the key's list.
#include "JsonBody.h"
#include "Require.h"
#include "parse/FileLists.h"
#include "parse/RequestMembers.h"
#include "parse/StateRequests.h"
#include "parse/Utf8.h"

#include <cstdint>
#include <cstdlib>

using fuzzcheck::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace trivane::service;
    const auto body = fuzzcheck::jsonBody(data, size);
    if (!body)
        return 0;
    const Json::Value& profile = (*body)["profile_name"];
    const std::string profileText = textMember(*body, "profile_name");
    require(profileText == (profile.isString() ? profile.asString() : std::string()));
    const std::string echoed = repairedUtf8(profileText);
    require(wellFormedUtf8(echoed) && (echoed == profileText) == wellFormedUtf8(profileText));
    for (const char* member : {"timeout", "async", "secure"}) {
        const Json::Value& value = (*body)[member];
        const auto number = wholeNumber(value);
        require(!number || (value.isInt64() && *number == value.asInt64()));
        const auto isSet = flag(value);
        require(isSet.has_value() == (value.isNull() || value.isBool() || number.has_value()));
    }

    const auto request = readStateRequest(*body);
    if (!request)
        return 0;
    require(knownState(request->state) && request->key == (*body)["key"].asString());
    require(request->net.listenPort == ((*body)["listen_port"].isInt() ? (*body)["listen_port"].asInt() : 0));
    require(request->net.blackList.size() <=
            ((*body)["black_list"].isArray() ? (*body)["black_list"].size() : Json::ArrayIndex(0)));

    // The compact report reads each entry as the JSON it came from says.
    const Json::Value& list = (*body)["file"];
    require(request->files.has_value() == list.isArray());
    if (request->files) {
        require(request->files->size() == list.size());
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            const ReportedFile& entry = (*request->files)[i];
            const Json::Value& json = list[i];
            require(entry.isEntry == json.isObject());
            if (!entry.isEntry)
                continue;
            require(entry.nameIsText == json["name"].isString() &&
                    entry.nameHasText == json["name"].isConvertibleTo(Json::stringValue) &&
                    (!entry.nameHasText || entry.name == json["name"].asString()));
            require(entry.sizeIsWhole == json["size"].isUInt64() &&
                    (!entry.sizeIsWhole || entry.size == json["size"].asUInt64()));
            require(entry.timeIsWhole == json["time"].isInt64() &&
                    (!entry.timeIsWhole || entry.time == json["time"].asInt64()));
        }
    }

    if (const auto reported = senderFiles(request->files)) {
        require(request->files && reported->size() == request->files->size());
        for (const auto& f : *reported)
            require(f.hasTime);
    }

    Json::Value registered;
    registered["file"] = (*body)["registered"];
    const auto json = readFileList(registered);
    if (!json)
        return 0;
    const FileList files = keyFileList(*json);
    require(files.size() == json->size());
    require(fileListJson(files) == *json);
    // A session holds no more than the key's own list, whatever a request reports.
    if (const auto taken = senderFiles(request->files, files)) {
        require(taken->size() == files.size());
        for (size_t i = 0; i < files.size(); ++i)
            require((*taken)[i].name == files[i].name);
    }
    FileReport kept = request->files;
    trimToKeyList(kept, files.size());
    require(kept.has_value() == request->files.has_value() && (!kept || kept->size() <= files.size()));
    bool whole = true;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto has = receiverHas(request->files, files, i);
        require(!has || *has <= files[i].size);
        whole = whole && has && *has == files[i].size;
    }
    require(allHeld(request->files, files) == whole);
    return 0;
}
