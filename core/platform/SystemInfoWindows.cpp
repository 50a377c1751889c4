/*
 * Answers questions about the Windows machine it runs on: a hardware address, an IPv4 address, the
 * BSSID of the connected Wi-Fi network and the name of the system. The functions in the unnamed
 * namespace query IP Helper, Winsock and the WLAN service, and the class at the end forwards to
 * them. Every query asks the system again, as no result is kept between calls. A query that fails
 * gives an empty optional or an empty string.
 */
#include "platform/SystemInfo.h"

// Winsock first: windows.h would otherwise bring in the old winsock.h.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <windows.h>
#include <wlanapi.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Moravel::platform {

namespace {

// Uses the head of the adapter list alone. When that entry's address is shorter than six bytes the
// result is empty; later entries are not tried.
std::optional<HardwareAddress> firstAdapterAddress() {
    // Enough for a dozen or so adapters; a machine with more is asked again with the size it
    // reports, so that it still has an address (and with it its own device id).
    ULONG size = 10240;
    std::vector<unsigned char> buffer;
    DWORD result = ERROR_BUFFER_OVERFLOW;
    // On overflow the call writes the size it needs into `size`, and the next pass grows the
    // buffer to it. The list can grow again between two calls, hence the further passes; after
    // four overflows the check below gives up.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) {
        return std::nullopt;
    }
    // A machine without adapters yields ERROR_NO_DATA and has already returned above, so there is
    // a first entry to read here.
    const auto* adapter = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data());
    if (adapter->AddressLength < 6) {
        return std::nullopt;
    }
    HardwareAddress address;
    std::copy_n(adapter->Address, address.size(), address.begin());
    return address;
}

// Formats a socket address as text. NI_NUMERICHOST makes getnameinfo write the digits instead of
// asking a name server, so this does not wait on the network.
std::string numericHost(const SOCKET_ADDRESS& address) {
    WSADATA data;
    // getnameinfo needs Winsock started. Windows counts these calls per process, so the WSACleanup
    // below undoes this one only and leaves other users of Winsock running.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return {};
    }
    char host[NI_MAXHOST] = {};
    const int result = getnameinfo(address.lpSockaddr, address.iSockaddrLength, host, sizeof host, nullptr, 0,
                                   NI_NUMERICHOST);
    WSACleanup();
    return result == 0 ? host : "";
}

// Returns the first address, in the order the system lists adapters, that is on a running adapter,
// eligible for DNS and past its duplicate check. Empty when none qualifies.
std::string firstPreferredIPv4() {
    constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                            GAA_FLAG_INCLUDE_TUNNEL_BINDINGORDER;
    ULONG size = 0;
    std::vector<unsigned char> buffer;
    // The first call passes no buffer and is expected to overflow, which yields the size. The ||
    // runs the resize and the second call only after that overflow; any other outcome, including a
    // machine without addresses, takes the failure branch.
    if (GetAdaptersAddresses(AF_INET, flags, nullptr, nullptr, &size) != ERROR_BUFFER_OVERFLOW ||
        (buffer.resize(size),
         GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                              &size) != NO_ERROR)) {
        std::fputs("GetAdaptersAddresses() failed...\n", stderr);
        return {};
    }
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
        // An adapter that is down can still be listed with addresses, which nothing could reach.
        if (adapter->OperStatus != IfOperStatusUp) {
            continue;
        }
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            // Addresses still being checked for duplicates are not preferred yet.
            if ((unicast->Flags & IP_ADAPTER_ADDRESS_DNS_ELIGIBLE) &&
                unicast->DadState == IpDadStatePreferred) {
                return numericHost(unicast->Address);
            }
        }
    }
    return {};
}

// Once the handle is open, every path runs down to WlanCloseHandle, so a new early return in
// between would leak the handle and perhaps the interface list.
std::optional<HardwareAddress> connectedWifiBssid() {
    HANDLE client = nullptr;
    DWORD negotiatedVersion = 0;
    if (WlanOpenHandle(2, nullptr, &negotiatedVersion, &client) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<HardwareAddress> bssid;
    WLAN_INTERFACE_INFO_LIST* interfaces = nullptr;
    if (WlanEnumInterfaces(client, nullptr, &interfaces) == ERROR_SUCCESS) {
        // The first BSSID found ends the loop. An interface that is not connected, or whose query
        // fails, is passed over and the next one tried.
        for (DWORD i = 0; i < interfaces->dwNumberOfItems && !bssid; ++i) {
            const WLAN_INTERFACE_INFO& info = interfaces->InterfaceInfo[i];
            if (info.isState != wlan_interface_state_connected) {
                continue;
            }
            WLAN_CONNECTION_ATTRIBUTES* connection = nullptr;
            DWORD size = 0;
            // The interface can disconnect after it was listed as connected, so a failure here is
            // an ordinary case.
            if (WlanQueryInterface(client, &info.InterfaceGuid, wlan_intf_opcode_current_connection, nullptr,
                                   &size, reinterpret_cast<void**>(&connection), nullptr) == ERROR_SUCCESS) {
                // The bytes are copied out because `connection` is memory of the WLAN API,
                // released just below.
                HardwareAddress address;
                std::copy_n(connection->wlanAssociationAttributes.dot11Bssid, address.size(),
                            address.begin());
                bssid = address;
                WlanFreeMemory(connection);
            }
        }
        WlanFreeMemory(interfaces);
    }
    WlanCloseHandle(client, nullptr);
    return bssid;
}

// Finds the name by platform, major and minor number. NT 6.1 gives "Windows 7", and NT 4 matches
// whatever its minor number; a version with no row gives an empty string.
std::string versionName(const OSVERSIONINFOW& version) {
    struct Name {
        DWORD platform;
        DWORD major;
        DWORD minor; // anyMinor matches every minor version
        const char* name;
    };
    constexpr DWORD anyMinor = 0xFFFFFFFF;
    static constexpr Name names[] = {
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, "Windows 95"},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, "Windows 98"},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, "Windows ME"},
        {VER_PLATFORM_WIN32_NT, 4, anyMinor, "Windows NT4"},
        {VER_PLATFORM_WIN32_NT, 5, 0, "Windows 2000"},
        {VER_PLATFORM_WIN32_NT, 5, 1, "Windows XP"},
        {VER_PLATFORM_WIN32_NT, 6, 0, "Windows Vista"},
        {VER_PLATFORM_WIN32_NT, 6, 1, "Windows 7"},
        {VER_PLATFORM_WIN32_NT, 6, 2, "Windows 8"},
        {VER_PLATFORM_WIN32_NT, 6, 3, "Windows 8.1"},
    };
    // Version 5.2 is handled ahead of the table because its numbers alone do not tell the two
    // names apart; the system metric does.
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion == 5 &&
        version.dwMinorVersion == 2) {
        return GetSystemMetrics(SM_SERVERR2) ? "Windows Server 2003 R2" : "Windows Server 2003";
    }
    for (const auto& name : names) {
        if (name.platform == version.dwPlatformId && name.major == version.dwMajorVersion &&
            (name.minor == anyMinor || name.minor == version.dwMinorVersion)) {
            return name.name;
        }
    }
    return {};
}

class WindowsSystemInfo final : public SystemInfo {
public:
    std::optional<HardwareAddress> firstHardwareAddress() const override { return firstAdapterAddress(); }
    std::string preferredIPv4() const override { return firstPreferredIPv4(); }
    std::optional<HardwareAddress> wifiBssid() const override { return connectedWifiBssid(); }
    std::string osName() const override {
        OSVERSIONINFOW version = {};
        // GetVersionExW fails unless the structure's size is filled in first.
        version.dwOSVersionInfoSize = sizeof version;
        return GetVersionExW(&version) ? versionName(version) : std::string();
    }
    std::string osType() const override { return "windows"; }
    std::string manufacturer() const override { return "Microsoft"; }
};

} // namespace

// The object is built on the first call, which C++ makes safe when several threads arrive at once.
// All callers share it and none owns it.
const SystemInfo& nativeSystemInfo() {
    static const WindowsSystemInfo info;
    return info;
}

} // namespace Moravel::platform
