/*
 * Turns the version numbers Windows reports into a product name. The platform id is tested along
 * with the numbers because Windows 9x and NT4 share major version 4. Numbers without a case here
 * give an empty string, as does a failed query.
 */
#include "platform/OsName.h"

#include <windows.h>

namespace trivane::platform {

QString prettyNameOf(const QByteArray&) {
    return {};
}

QString getOSName() {
    OSVERSIONINFOEXW info{};
    // GetVersionExW reads this size to tell the extended structure from the plain one, and fails
    // when it is not set.
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)))
        return {};
#pragma GCC diagnostic pop
    const DWORD major = info.dwMajorVersion, minor = info.dwMinorVersion;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && major == 4) {
        if (minor == 0)
            return QStringLiteral("Windows 95");
        if (minor == 10)
            return QStringLiteral("Windows 98");
        if (minor == 90)
            return QStringLiteral("Windows ME");
    }
    if (info.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return {};
    if (major == 4)
        return QStringLiteral("Windows NT4");
    if (major == 5) {
        if (minor == 0)
            return QStringLiteral("Windows 2000");
        if (minor == 1)
            return QStringLiteral("Windows XP");
        // Both server releases report 5.2; SM_SERVERR2 is non-zero on R2 only.
        if (minor == 2)
            return ::GetSystemMetrics(SM_SERVERR2) ? QStringLiteral("Windows Server 2003 R2")
                                                   : QStringLiteral("Windows Server 2003");
    }
    if (major == 6) {
        switch (minor) {
        case 0:
            return QStringLiteral("Windows Vista");
        case 1:
            return QStringLiteral("Windows 7");
        case 2:
            return QStringLiteral("Windows 8");
        case 3:
            return QStringLiteral("Windows 8.1");
        }
    }
    return {};
}

} // namespace trivane::platform
