// Connects out: downloads with GET or uploads with PUT, resuming at an offset.
#pragma once

#include "channel/Transfer.h"

namespace Moravel {

class ActiveHttp : public Transfer {
public:
    ActiveHttp() = default;
    ~ActiveHttp() override;

    bool receive(const std::string& url, DataSink sink, uint64_t offset) override;
    bool send(DataSource source, uint64_t offset, uint64_t size, const std::string& url) override;

    bool couldNotConnect() override { return connectFailed; }
    bool notFound() override { return answeredNotFound; }

private:
    // The channel's libcurl handle, made by its first operation and reset for each
    // later one: its connection to the peer stays open between the files of a pass.
    void* prepareHandle(const std::string& url);

    void* handle_ = nullptr;
    bool connectFailed = false;
    bool answeredNotFound = false;
};

} // namespace Moravel
