// The texts of the transfer server's answers, written without a JSON tree of the whole file list:
// parsed into one, a list of a hundred thousand files costs hundreds of megabytes, and a pass
// answers two sides with the same list.
#pragma once

#include <json/value.h>
#include <memory>
#include <string>

namespace Json {
class StreamWriter;
}

namespace trivane::service {

// The "file" list of an answer, one entry at a time, each written as it would be within the
// whole answer.
class ListText {
public:
    // `expectedBytes`: about how long the text will be, so that it grows once rather than by doubling.
    explicit ListText(size_t expectedBytes = 0);
    ~ListText();
    ListText(const ListText&) = delete;
    ListText& operator=(const ListText&) = delete;

    void add(const Json::Value& entry);
    // The list as JSON text; the writer is done with.
    std::string finish();

private:
    std::unique_ptr<Json::StreamWriter> writer_;
    std::string text_;
    bool first_ = true;
};

// {"state": "transfer", "passive", "peer_device_id", "file": the list} as the service writes it.
std::string transferAnswerText(const std::string& listText, bool passive, const std::string& peerDeviceId);

// {"state": state}.
std::string stateAnswerText(const std::string& state);

} // namespace trivane::service
