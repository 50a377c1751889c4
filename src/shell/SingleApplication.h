// The program's application object: a QApplication that knows whether another
// instance with the same application id already runs in this user's session.
#pragma once

#include "platform/InstanceLock.h"

#include <QApplication>

class SingleApplication : public QApplication {
    Q_OBJECT
public:
    SingleApplication(const QString& applicationId, int& argc, char** argv);

    bool isRunning() const { return !lock_.isHeld(); }
    QString id() const { return id_; }

private:
    QString id_;
    trivane::platform::InstanceLock lock_;
};
