/*
 * Relays the core's statistics events to script functions on the window's root object. Building
 * the bridge requests gaSetup, and only then does it become the event hook, so setup is asked for
 * before the first event arrives.
 */
#include "shell/Analytics.h"

#include "settings/QMoravelSettings.h"
#include "task/Hooks.h"

#include <QCoreApplication>
#include <QObject>
#include <QVariant>

GA::GA(QObject* root, const QString& clientId) : root(root) {
    QMetaObject::invokeMethod(root, "gaSetup", Qt::AutoConnection, Q_ARG(QVariant, clientId),
                              Q_ARG(QVariant, QCoreApplication::applicationName()),
                              Q_ARG(QVariant, QCoreApplication::applicationVersion()));
}

// Arguments travel as QVariant because QML script functions take their untyped parameters that
// way; the call would not match with other types.
void GA::operator()(const char* category, const char* action, const char* label, int value) const {
    // Text that is not valid UTF-8 arrives with replacement characters rather than not at all.
    QMetaObject::invokeMethod(root, "gaSendEvent", Qt::AutoConnection,
                              Q_ARG(QVariant, QString::fromUtf8(category)),
                              Q_ARG(QVariant, QString::fromUtf8(action)),
                              Q_ARG(QVariant, QString::fromUtf8(label)), Q_ARG(QVariant, value));
}

void installAnalyticsBridge(QObject* root) {
    Moravel::setEventHandler(GA(root, QMoravelSettings::instance()->deviceId()));
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { Moravel::setEventHandler({}); });
}
