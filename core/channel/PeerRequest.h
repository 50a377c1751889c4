// How the local server answers the peer: GET serves a waiting send, PUT feeds a
// waiting receive, anything else is refused.
#pragma once

#include "channel/PassiveEntry.h"

#include <memory>
#include <microhttpd.h>
#include <string>

namespace Moravel {

// How long a connection may be idle once it asked for a waiting path; before that, the
// server's shorter first-request timeout applies.
inline constexpr unsigned servingTimeoutSeconds = 10;

// Finds and takes the entry registered for a path (null when there is none).
using EntryLookup = std::shared_ptr<PassiveEntry> (*)(const std::string& path);

// The server's request handler; `cls` is the EntryLookup.
MHD_Result answerPeerRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* uploadData, size_t* uploadDataSize,
                             void** requestState);

// The server's completion handler: tells the waiting entry its request ended.
void finishPeerRequest(void* cls, MHD_Connection* connection, void** requestState,
                       MHD_RequestTerminationCode code);

} // namespace Moravel
