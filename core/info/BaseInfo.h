// Descriptions of this device that requests carry: each collects its values
// when constructed and adds them to a JSON request on demand.
#pragma once

#include <json/json.h>

#include <string>

namespace Moravel {

class BaseInfo {
public:
    BaseInfo();
    virtual void collect();
    virtual void fill(Json::Value& request) = 0;
    virtual ~BaseInfo() = default;

    std::string os_type;
};

} // namespace Moravel
