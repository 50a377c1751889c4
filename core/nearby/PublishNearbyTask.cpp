/*
 * Posts an empty body along with location and network objects, which are locals that live until
 * post returns.
 */
#include "nearby/PublishNearbyTask.h"

#include "info/LocationInfo.h"
#include "info/NetworkInfo.h"

namespace Moravel {

int PublishNearbyTask::request() {
    LocationInfo location;
    NetworkInfo network;
    Json::Value body(Json::objectValue), reply;
    return post(makeUrl("device/nearby/publish"), body, {&location, &network}, reply);
}

} // namespace Moravel
