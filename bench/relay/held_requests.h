// Many senders' first state requests held open at once by one service process,
// driven from one thread through libcurl's multi interface.
#pragma once

#include "service_child.h"

#include <functional>

struct HeldResult {
    int opened = 0;        // requests fully sent
    int heldAtOnce = 0;    // most requests sent and still unanswered at one moment
    int answeredEarly = 0; // answered or failed while they should have been held
    double seconds = 0;    // from the first connection to the last request sent
};

// Opens one held state request per key (all owned by `sender`), at most `connecting`
// of them still being set up at a time, and keeps them open until all are sent or
// `patienceSeconds` pass without progress. `whileHeld` runs once before they close.
HeldResult holdRequests(const ServiceChild& service, const BenchDevice& sender,
                        const std::vector<std::string>& keys, int connecting, double patienceSeconds,
                        const std::function<void()>& whileHeld);
