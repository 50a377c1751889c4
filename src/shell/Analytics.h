// The analytics bridge: gives the window's usage-statistics script this installation's identity
// and forwards every statistics event of the core to it. The core keeps a copy as its event
// hook and calls it on worker threads.
#pragma once

#include <QString>

class QObject;

class GA {
public:
    // Calls the script function gaSetup(clientId, application name, application version).
    GA(QObject* root, const QString& clientId);

    // Calls gaSendEvent(category, action, label, value) on the root object's thread; the texts
    // are copied before it returns, and the caller never waits for the script.
    void operator()(const char* category, const char* action, const char* label, int value) const;

private:
    QObject* root;
};

// Start-up's step: gaSetup with the setting deviceId, then the bridge becomes the core's event
// hook until the application quits (so that no late worker reaches a window being destroyed).
void installAnalyticsBridge(QObject* root);
