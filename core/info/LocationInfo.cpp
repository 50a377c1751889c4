/*
 * Sends a coordinate only when it is not 0, so an unset position adds nothing.
 */
#include "info/LocationInfo.h"

namespace Moravel {

LocationInfo::LocationInfo() {
    LocationInfo::collect();
}

void LocationInfo::collect() {}

void LocationInfo::fill(Json::Value& request) {
    if (latitude != 0.0)
        request["latitude"] = latitude;
    if (longitude != 0.0)
        request["longitude"] = longitude;
}

} // namespace Moravel
