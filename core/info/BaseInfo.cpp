/*
 * Reads the operating system type, a value that DeviceInfo and NetworkInfo both send.
 */
#include "info/BaseInfo.h"

#include "platform/SystemInfo.h"

namespace Moravel {

BaseInfo::BaseInfo() {
    BaseInfo::collect();
}

void BaseInfo::collect() {
    os_type = platform::systemInfo().osType();
}

} // namespace Moravel
