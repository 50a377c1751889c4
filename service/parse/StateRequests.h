// The body of a transfer state request, checked: which key, what state, the device's network and
// its file report.
#pragma once

#include "parse/FileLists.h"
#include "parse/NetworkView.h"

#include <json/value.h>
#include <optional>
#include <string>

namespace trivane::service {

bool knownState(const std::string& state);

struct StateRequest {
    std::string key;
    std::string state;
    FileReport files; // as reported; none when absent or no list
    NetworkView net;  // without the request's address
};

// Nullopt for a body that is no object, lacks a text key or a known state, or carries a
// network field that is no text, or a file list past the limits of one transfer.
std::optional<StateRequest> readStateRequest(const Json::Value& body);

} // namespace trivane::service
