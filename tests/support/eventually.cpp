/*
 * Polls a condition, asking at least once even when the limit is zero.
 */
#include "support/eventually.h"

#include <thread>

namespace testing_support {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds between) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // After the last sleep `done` is asked again before giving up.
        std::this_thread::sleep_for(between);
    }
}

} // namespace testing_support
