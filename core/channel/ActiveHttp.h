// Connects out: downloads with GET or uploads with PUT, resuming at an offset.
#pragma once

#include "channel/Transfer.h"

namespace Moravel {

class ActiveHttp : public Transfer {
public:
    ActiveHttp() = default;

    bool receive(const std::string& url, DataSink sink, uint64_t offset) override;
    bool send(DataSource source, uint64_t offset, uint64_t size, const std::string& url) override;

    bool couldNotConnect() override { return connectFailed; }
    bool notFound() override { return answeredNotFound; }

private:
    bool connectFailed = false;
    bool answeredNotFound = false;
};

} // namespace Moravel
