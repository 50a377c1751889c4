/*
 * Posts an empty JSON object and returns the resulting status unchanged.
 */
#include "nearby/CloseNearbyTask.h"

namespace Moravel {

int CloseNearbyTask::request() {
    Json::Value reply;
    return post(makeUrl("device/nearby/close"), Json::Value(Json::objectValue), reply);
}

} // namespace Moravel
