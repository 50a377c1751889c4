// Sends hand-written request bytes to a loopback port and returns whatever comes
// back before the server closes (or the time-out), for requests no client
// library would write.
#pragma once

#include <cstdint>
#include <string>

namespace testing_http {

std::string exchangeRaw(uint16_t port, const std::string& request, int timeoutMs = 3000);
// The status code of a raw response; 0 when nothing came back.
int statusOf(const std::string& response);

} // namespace testing_http
