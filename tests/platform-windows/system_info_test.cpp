// The Windows facts of core/platform, asked of Wine. Arguments (both optional, "-" for none):
// the first adapter's expected hardware address and the expected preferred IPv4 address, as set
// up in the network namespace that scripts/test-windows makes. "--print" prints what is found;
// "--os-name" prints only the OS name (used by the version cases, which run it again).
#include "WinTest.h"

#include "platform/SystemInfo.h"

#include <shellapi.h>

#include <cstdio>

namespace {

using Moravel::platform::HardwareAddress;
using Moravel::platform::systemInfo;

// Empty means nothing was given to compare with, so the address tests fall back to checking the
// form alone.
std::string expectedHardwareAddress;
std::string expectedIPv4;
std::wstring ownPath;

std::string text(const std::optional<HardwareAddress>& address) {
    // A missing address becomes a word no formatted address can equal, so one string comparison
    // covers both outcomes.
    if (!address) {
        return "none";
    }
    // Six pairs of hex digits, five colons and the terminator: 12 + 5 + 1 = 18.
    char formatted[18];
    std::snprintf(formatted, sizeof formatted, "%02x:%02x:%02x:%02x:%02x:%02x", (*address)[0], (*address)[1],
                  (*address)[2], (*address)[3], (*address)[4], (*address)[5]);
    return formatted;
}

bool isDottedIPv4(const std::string& address) {
    unsigned parts[4];
    char rest = 0;
    return std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &rest) ==
               4 &&
           parts[0] < 256 && parts[1] < 256 && parts[2] < 256 && parts[3] < 256;
}

// Runs this program again with "--os-name" while Wine reports the given version to it.
std::string osNameUnderVersion(const wchar_t* wineVersion) {
    // Wine looks up per-program settings by the bare file name, so the folder is cut off. Without
    // a backslash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole path.
    const std::wstring exeName = ownPath.substr(ownPath.find_last_of(L'\\') + 1);
    const std::wstring key = L"Software\\Wine\\AppDefaults\\" + exeName;
    // Has to be in place before the child starts, since the child is the process that gets the
    // version. The size counts bytes and includes the terminator: "win7" takes (4 + 1) * 2 = 10.
    RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Version", REG_SZ, wineVersion,
                    static_cast<DWORD>((wcslen(wineVersion) + 1) * sizeof(wchar_t)));

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    // Both ends were created inheritable, but the child needs only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to its command line, hence a mutable string. The quotes keep a path
    // with spaces together as one argument.
    std::wstring commandLine = L"\"" + ownPath + L"\" --os-name";
    std::string output;
    if (CreateProcessW(ownPath.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
        // The child now has its own copy. While this one stayed open, ReadFile would never report
        // the end of the pipe and the loop below would hang.
        CloseHandle(writeEnd);
        char chunk[256];
        DWORD read = 0;
        // Read to the end before waiting for the exit: a child blocked on a full pipe would never
        // finish. The loop ends once the child's write end is closed.
        while (ReadFile(readEnd, chunk, sizeof chunk, &read, nullptr) && read > 0) {
            output.append(chunk, read);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    } else {
        CloseHandle(writeEnd);
        output = "<not started>";
    }
    CloseHandle(readEnd);
    // Removes the version setting again, so that it does not carry over to later runs of this
    // program.
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    return output;
}

TEST(first_adapter_hardware_address) {
    const auto address = systemInfo().firstHardwareAddress();
    if (expectedHardwareAddress.empty()) {
        wintest::checkedForFormOnly();
        CHECK(address && *address != HardwareAddress{});
    } else {
        CHECK_EQ(text(address), expectedHardwareAddress);
    }
}

TEST(preferred_ipv4_address) {
    const std::string address = systemInfo().preferredIPv4();
    CHECK(isDottedIPv4(address));
    // A loopback address has the right form too, but is not one that other machines can reach.
    CHECK(address.rfind("127.", 0) != 0);
    if (!expectedIPv4.empty()) {
        CHECK_EQ(address, expectedIPv4);
    } else {
        wintest::checkedForFormOnly();
    }
}

TEST(no_wifi_gives_no_bssid) {
    CHECK_EQ(text(systemInfo().wifiBssid()), "none");
}

TEST(fixed_facts) {
    CHECK_EQ(systemInfo().osType(), "windows");
    CHECK_EQ(systemInfo().manufacturer(), "Microsoft");
}

TEST(os_name_follows_the_reported_version) {
    struct Case {
        const wchar_t* wineVersion;
        const char* name;
    } const cases[] = {
        {L"win95", "Windows 95"},
        {L"win98", "Windows 98"},
        {L"winme", "Windows ME"},
        {L"nt40", "Windows NT4"},
        {L"win2k", "Windows 2000"},
        {L"winxp", "Windows XP"},
        {L"win2003", "Windows Server 2003"},
        {L"vista", "Windows Vista"},
        {L"win7", "Windows 7"},
        {L"win8", "Windows 8"},
        // From 8.1 on, a program without a compatibility manifest is told 6.2.
        {L"win81", "Windows 8"},
        {L"win10", "Windows 8"},
    };
    // One at a time, as all cases write the same registry key, named after this executable.
    for (const auto& c : cases) {
        CHECK_EQ_IN(wintest::narrow(c.wineVersion), osNameUnderVersion(c.wineVersion), c.name);
    }
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ownPath = self;
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"--os-name") {
        // No newline is added, because the parent compares the whole output with the expected
        // name.
        std::fputs(systemInfo().osName().c_str(), stdout);
        return 0;
    }
    if (mode == L"--print") {
        const auto& info = systemInfo();
        std::printf("hardware address: %s\nIPv4: %s\nBSSID: %s\nOS: %s\n",
                    text(info.firstHardwareAddress()).c_str(), info.preferredIPv4().c_str(),
                    text(info.wifiBssid()).c_str(), info.osName().c_str());
        return 0;
    }
    // "-" leaves the expectation empty, which allows the second argument to be given without the
    // first.
    if (argc > 1 && mode != L"-") {
        expectedHardwareAddress = wintest::narrow(argv[1]);
    }
    if (argc > 2 && std::wstring(argv[2]) != L"-") {
        expectedIPv4 = wintest::narrow(argv[2]);
    }
    return wintest::runAll();
}
