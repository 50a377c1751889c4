// The core's formatted log lines; kept out of task/Hooks.h so that clients of
// the hooks do not compile Boost.Format.
#pragma once

#include "task/Hooks.h"

#include <boost/format.hpp>

namespace Moravel {

// logFormat("Listen port: %1%\n", port): Boost.Format with the given arguments.
template <class... Args> void logFormat(const char* format, const Args&... args) {
    if (!logEnabled())
        return;
    boost::format f(format);
    f.exceptions(boost::io::no_error_bits);
    (void)std::initializer_list<int>{((f % args), 0)...};
    logMessage(f.str());
}

} // namespace Moravel
