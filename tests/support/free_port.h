// A loopback TCP port that was free a moment ago: nothing listens on it, so a
// connection to it is refused, until someone binds it.
#pragma once

#include <cstdint>

namespace test_support {

uint16_t freeLoopbackPort();

} // namespace test_support
