#include "platform/InstanceLock.h"

#include <QDebug>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace trivane::platform {

InstanceLock::InstanceLock(const QString& applicationId) {
    // The runtime folder is per user and private to them (Qt checks both).
    const QString path = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                         QLatin1Char('/') + applicationId + QStringLiteral(".instance");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Without a lock file nothing can be detected; let this process run.
        qWarning() << "Cannot open the instance lock" << path;
        held_ = true;
        return;
    }
    handle_ = fd;
    // flock is released by the kernel when the process ends, however it ends.
    held_ = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

InstanceLock::~InstanceLock() {
    if (handle_ >= 0)
        ::close(int(handle_));
}

} // namespace trivane::platform
