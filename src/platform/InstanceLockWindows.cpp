#include "platform/InstanceLock.h"

#include <windows.h>

namespace trivane::platform {

InstanceLock::InstanceLock(const QString& applicationId) {
    // A mutex in the session's namespace, released by the system when the process ends.
    const QString name = QStringLiteral("Local\\") + applicationId + QStringLiteral("-instance");
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, reinterpret_cast<const wchar_t*>(name.utf16()));
    held_ = mutex && ::GetLastError() != ERROR_ALREADY_EXISTS;
    handle_ = reinterpret_cast<qintptr>(mutex);
}

InstanceLock::~InstanceLock() {
    if (handle_ != -1 && handle_ != 0)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

} // namespace trivane::platform
