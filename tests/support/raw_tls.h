// A bare TLS client for the requests curl will not make: pipelined, cut short or not TLS at all.
#pragma once

#include <string>

namespace servicetest {

// Connects to 127.0.0.1:`port`, checks the server against `caFile`, writes `bytes` and reads
// until the server closes. With `hangUp` the client ends its side right after writing (close_notify
// and a TCP half-close), as a sender that stops mid-body does.
// Returns what came back; empty when the handshake failed.
std::string tlsExchange(int port, const std::string& caFile, const std::string& bytes, bool hangUp = false);

// The same over plain TCP, no TLS: whatever the server sends before it closes.
std::string plainExchange(int port, const std::string& bytes);

} // namespace servicetest
