// What the core asks of the operating system. One implementation per OS
// (SystemInfoLinux.cpp, SystemInfoWindows.cpp), chosen by the build; tests may
// substitute their own through setSystemInfo().
#pragma once

#include <array>
#include <optional>
#include <string>

namespace Moravel::platform {

using HardwareAddress = std::array<unsigned char, 6>;

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // The first network adapter's hardware address; nullopt when none can be read.
    virtual std::optional<HardwareAddress> firstHardwareAddress() const = 0;
    // The preferred IPv4 address (adapter up, not loopback, not tentative) in dotted form, or "".
    virtual std::string preferredIPv4() const = 0;
    // BSSID of the connected Wi-Fi network; nullopt when not on Wi-Fi.
    virtual std::optional<HardwareAddress> wifiBssid() const = 0;
    // Operating system's name, such as "Windows 7" or "Debian GNU/Linux 12 (bookworm)".
    virtual std::string osName() const = 0;
    // "windows" or "linux".
    virtual std::string osType() const = 0;
    // The machine's vendor ("Microsoft" on Windows).
    virtual std::string manufacturer() const = 0;
};

// The implementation in force: the substitute when one is set, else the OS's own.
const SystemInfo& systemInfo();
// Tests: substitute an implementation (nullptr restores the OS's own). Not thread-safe;
// call it while no task runs.
void setSystemInfo(const SystemInfo* substitute);
// The OS's own implementation (defined in the per-OS file).
const SystemInfo& nativeSystemInfo();

} // namespace Moravel::platform
