// The one local HTTP server of the process, shared by every passive operation:
// started by the first acquire, stopped by the release of its last user. A
// registered path serves exactly one request.
#pragma once

#include "channel/PassiveEntry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Moravel {

class LocalServer {
public:
    static void acquire();
    static void release();
    // The port the server listens on; 0 when none runs.
    static int port();

    // Offers `path` to the next request for it, replacing an earlier entry.
    // False when no server runs.
    static bool add(const std::string& path, std::shared_ptr<PassiveEntry> entry);
    // Withdraws `path` if `entry` still waits under it.
    static void remove(const std::string& path, const PassiveEntry* entry);

    // Paths that a pass will register one after another: a request for one of them
    // that comes before its registration waits for it instead of being answered 404,
    // since the peer may go through the pass's files faster than this side. Counted:
    // each announce is undone by one withdraw.
    static void announce(const std::vector<std::string>& paths);
    static void withdraw(const std::vector<std::string>& paths);

    // A task of this process is asking the transfer server for its next route. The
    // server answers both devices at once, and the peer may ask for a path before
    // this side has announced it: while a route is awaited, a request for an
    // unknown path waits for it a moment instead of being answered 404. Each
    // awaitRoute is undone by one routeKnown.
    static void awaitRoute();
    static void routeKnown();

    // Requests now waiting for their path to be registered.
    static int waitingRequests();

    // Whether a request for `path` would find a waiting entry.
    static bool registered(const std::string& path);

    // The ports tried in order when the server starts (0: any free port).
    static void setCandidatePorts(std::vector<uint16_t> ports);
    static const std::vector<uint16_t> defaultPorts;
};

} // namespace Moravel
