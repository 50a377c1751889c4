// A broken property ends the run so that the fuzzer keeps the input that broke it.
#pragma once

#include <cstdlib>

namespace fuzzcheck {

inline void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace fuzzcheck
