// The request context of REST calls: one JSON POST over HTTPS with the
// client's headers, an abort flag and log lines with secrets masked.
#pragma once

#include <json/json.h>

#include <atomic>
#include <string>

namespace Moravel {

struct AuthTokenValue;

// What a request returns besides an HTTP status: every task's own work answers
// one of these or the status of its last request.
namespace Status {
constexpr int Ok = 200;
constexpr int NoStatus = 0;          // failed before or without a request
constexpr int TransportFailure = -1; // no response: the transfer failed or was aborted
constexpr int Unparsable = -2;       // a 2xx response whose body was not a JSON object
} // namespace Status

class ServerInfo {
public:
    virtual ~ServerInfo() = default;

    // One exchange. Returns the HTTP status when a response arrived, else a
    // Status (NoStatus when no client handle could be made). `reply` is written
    // only for a 2xx response with a JSON body; the JSON object of any other
    // response is kept in `refusal` until the next call.
    int request(const std::string& url, const Json::Value& body, Json::Value& reply);
    // The same with the body already written (as writeCompact writes it).
    int requestText(const std::string& url, const std::string& bodyText, Json::Value& reply);

    Json::Value refusal; // the body of the last call's non-2xx response when it was a JSON object

    AuthTokenValue* auth = nullptr; // where Authorization comes from; null: none
    std::string apiKey;             // sent as "Moravel-Key" when not empty
    std::atomic<int> abortFlag{0};  // while set, a call in progress stops
    // The owner's cancel flag, also watched during a call: unlike abortFlag it is
    // not cleared when a call starts, so a cancel that lands just before can't be lost.
    const std::atomic<bool>* cancelSignal = nullptr;
};

} // namespace Moravel
