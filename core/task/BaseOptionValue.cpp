/*
 * Supplies the fallback answers for a task's options. They are fixed values, except that the
 * server URL is put together at each call from a process-wide domain, which a mutex guards.
 */
#include "task/BaseOptionValue.h"

#include <mutex>

namespace Moravel {

namespace {
std::mutex domainMutex;
std::string domain = "trivane.invalid";
} // namespace

void setServiceDomain(const std::string& value) {
    std::lock_guard lock(domainMutex);
    domain = value;
}

// Returns a copy made under the lock, so no caller keeps a reference into a string being replaced.
std::string serviceDomain() {
    std::lock_guard lock(domainMutex);
    return domain;
}

int BaseOptionValue::directKeyTimeout() {
    return 600;
}
int BaseOptionValue::asyncKeyTimeout() {
    return 86400;
}
bool BaseOptionValue::keepExistingFiles() {
    return true;
}
bool BaseOptionValue::preserveFileTime() {
    return true;
}
bool BaseOptionValue::allowHiddenNames() {
    return false;
}
std::wstring BaseOptionValue::downloadPath() {
    return L"/tmp/Trivane";
}
std::wstring BaseOptionValue::myDirectoryPath() {
    // A virtual call, so a class that overrides only downloadPath() changes this path too.
    return downloadPath();
}
std::string BaseOptionValue::region() {
    return {};
}
std::string BaseOptionValue::serverUrl() {
    return "https://api." + serviceDomain() + "/api/v1/";
}
std::string BaseOptionValue::pushId() {
    return {};
}
std::wstring BaseOptionValue::profileName() {
    return {};
}

} // namespace Moravel
