#pragma once

#include "info/BaseInfo.h"

namespace Moravel {

// A geographic position; this platform has no source, so both stay 0.
class LocationInfo : public BaseInfo {
public:
    LocationInfo();
    void collect() override;
    void fill(Json::Value& request) override;

    double latitude = 0.0;
    double longitude = 0.0;
};

} // namespace Moravel
