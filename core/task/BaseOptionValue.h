// The options a task reads at run time. The base class answers built-in
// defaults; the application derives its own class that answers from the
// user's settings. Getters may be called from any thread.
#pragma once

#include <string>

namespace Moravel {

// The service's base domain, used by the default REST URL. A setting of the
// installation; the default is a reserved name that no one answers.
void setServiceDomain(const std::string& domain);
std::string serviceDomain();

class BaseOptionValue {
public:
    virtual ~BaseOptionValue() = default;

    virtual int directKeyTimeout();         // seconds, 600
    virtual int asyncKeyTimeout();          // seconds, 86400
    virtual bool keepExistingFiles();       // true
    virtual bool preserveFileTime();        // true
    virtual bool allowHiddenNames();        // false: received names may not start hidden
    virtual std::wstring downloadPath();    // "/tmp/Trivane"
    virtual std::wstring myDirectoryPath(); // downloadPath()
    virtual std::string region();           // ""
    virtual std::string serverUrl();        // "https://api." + serviceDomain() + "/api/v1/"
    virtual std::string pushId();           // ""
    virtual std::wstring profileName();     // ""
};

} // namespace Moravel
