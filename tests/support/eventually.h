// Waiting for something to become true instead of sleeping for as long as it
// usually takes: the limit is generous, for a loaded machine or a sanitizer
// build, and is reached only when the thing never happens.
#pragma once

#include <chrono>
#include <functional>

namespace testing_support {

// Asks `done` until it answers true (then true) or `limit` has passed (then false).
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds between = std::chrono::milliseconds(20));

} // namespace testing_support
