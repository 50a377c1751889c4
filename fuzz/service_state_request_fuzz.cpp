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

    if (const auto reported = senderFiles(request->files)) {
        require(reported->size() == request->files.size());
        for (const auto& f : *reported)
            require(f["name"].isString() && f["size"].isUInt64() && f["time"].isInt64());
    }

    Json::Value registered;
    registered["file"] = (*body)["registered"];
    const auto files = readFileList(registered);
    if (!files)
        return 0;
    // A session holds no more than the key's own list, whatever a request reports.
    if (const auto taken = senderFiles(request->files, *files)) {
        require(taken->size() == files->size());
        for (Json::ArrayIndex i = 0; i < files->size(); ++i)
            require((*taken)[i]["name"] == (*files)[i]["name"]);
    }
    Json::Value kept = request->files;
    trimToKeyList(kept, *files);
    require(kept.isNull() || (kept.isArray() && kept.size() <= files->size()));
    bool whole = true;
    for (Json::ArrayIndex i = 0; i < files->size(); ++i) {
        const auto has = receiverHas(request->files, *files, i);
        const uint64_t fileSize = (*files)[i]["size"].asUInt64();
        require(!has || *has <= fileSize);
        whole = whole && has && *has == fileSize;
    }
    require(allHeld(request->files, *files) == whole);
    return 0;
}
