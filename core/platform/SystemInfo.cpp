/*
 * Hands out the OS's own answers unless a substitute is set; that object is not owned and must
 * outlive its use.
 */
#include "platform/SystemInfo.h"

namespace Moravel::platform {

namespace {
const SystemInfo* substituteInfo = nullptr;
}

const SystemInfo& systemInfo() {
    return substituteInfo ? *substituteInfo : nativeSystemInfo();
}

void setSystemInfo(const SystemInfo* substitute) {
    substituteInfo = substitute;
}

} // namespace Moravel::platform
