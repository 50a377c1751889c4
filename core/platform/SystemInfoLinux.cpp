#include "platform/SystemInfo.h"

namespace Moravel::platform {

namespace {
class LinuxSystemInfo final : public SystemInfo {
public:
    std::optional<HardwareAddress> firstHardwareAddress() const override { return std::nullopt; }
    std::string preferredIPv4() const override { return {}; }
    std::optional<HardwareAddress> wifiBssid() const override { return std::nullopt; }
    std::string osName() const override { return {}; }
    std::string osType() const override { return "linux"; }
    std::string manufacturer() const override { return {}; }
};
} // namespace

const SystemInfo& nativeSystemInfo() {
    static const LinuxSystemInfo info;
    return info;
}

} // namespace Moravel::platform
