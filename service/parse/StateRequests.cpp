#include "parse/StateRequests.h"

#include "parse/FileLists.h"

namespace trivane::service {

bool knownState(const std::string& s) {
    return s == "transfer" || s == "complete" || s == "cancel" || s == "fail";
}

std::optional<StateRequest> readStateRequest(const Json::Value& body) {
    if (!body.isObject() || !body["key"].isString() || !body["state"].isString() ||
        !knownState(body["state"].asString()))
        return std::nullopt;
    // Lists and objects have no text: answer them as a bad request, not a failure of ours.
    if (!body["device_ip"].isConvertibleTo(Json::stringValue) ||
        !body["bssid"].isConvertibleTo(Json::stringValue))
        return std::nullopt;
    // The limits of the key's own list: a list over them is no list of any key.
    if (checkListLimits(body["file"]) != ListRefusal::None)
        return std::nullopt;
    StateRequest request;
    request.key = body["key"].asString();
    request.state = body["state"].asString();
    request.files = readFileReport(body["file"]);
    request.net.deviceIp = body["device_ip"].asString();
    request.net.bssid = body["bssid"].asString();
    request.net.listenPort = body["listen_port"].isInt() ? body["listen_port"].asInt() : 0;
    if (body["black_list"].isArray()) {
        for (const auto& entry : body["black_list"])
            if (entry.isString())
                request.net.blackList.push_back(entry.asString());
    }
    return request;
}

} // namespace trivane::service
