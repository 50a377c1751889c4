// One running instance per user session: the first process to take the lock
// for an application id holds it until it ends (also when it crashes).
#pragma once

#include <QString>

namespace trivane::platform {

class InstanceLock {
public:
    explicit InstanceLock(const QString& applicationId);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process holds the lock; false when another one does.
    bool isHeld() const { return held_; }

private:
    bool held_ = false;
    qintptr handle_ = -1;
};

} // namespace trivane::platform
