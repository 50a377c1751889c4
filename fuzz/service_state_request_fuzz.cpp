// Feeds arbitrary bodies to the transfer state requests' checks, with the
// body's "registered" list standing for the key's file list: reading never
// throws, an accepted request is what the body says, and the offsets offered
// back never exceed a file's size.
#include "FileLists.h"
#include "JsonBody.h"
#include "Require.h"
#include "StateRequests.h"

#include <cstdint>
#include <cstdlib>

using fuzzcheck::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace trivane::service;
    const auto body = fuzzcheck::jsonBody(data, size);
    if (!body)
        return 0;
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
