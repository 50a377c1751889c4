/*
 * Holds one Waits object, built on first use and overwritten in place by setWaits.
 */
#include "task/Waits.h"

namespace Moravel {

namespace {
Waits& current() {
    static Waits instance;
    return instance;
}
} // namespace

const Waits& waits() {
    return current();
}

void setWaits(const Waits& replacement) {
    current() = replacement;
}

} // namespace Moravel
