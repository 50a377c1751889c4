/*
 * Locks and unlocks the login collection through D-Bus calls to the Secret Service on the session
 * bus. Unlocking first opens a plain session, then sends the password as a Secret tied to that
 * session. Both operations finish by reading the collection's Locked property, so their result is
 * the state actually reached and not merely the reply to the call.
 */
#include "support/Keyring.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {

const QString service = QStringLiteral("org.freedesktop.secrets");
const QString root = QStringLiteral("/org/freedesktop/secrets");
const QString login = QStringLiteral("/org/freedesktop/secrets/collection/login");

// A secret as the Secret Service passes it: (session, parameters, value, content type).
struct Secret {
    // The path that OpenSession returned; a secret is only meaningful within its session.
    QDBusObjectPath session;
    // Left empty here, since a plain session does not encrypt the value.
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

// The macro has to stand at global scope, after Secret is complete and before its first use in a
// QVariant, which is why the unnamed namespace is closed and opened again around it.
Q_DECLARE_METATYPE(Secret)

namespace {

// The member order is the wire order. beginStructure() makes the four values one D-Bus struct
// instead of four separate arguments.
QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret) {
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

// Nothing here reads a Secret, but registering the type requires both operators.
const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

namespace testsupport {

bool keyringLocked() {
    QDBusInterface collection(service, login, QStringLiteral("org.freedesktop.Secret.Collection"),
                              QDBusConnection::sessionBus());
    return collection.property("Locked").toBool();
}

bool lockKeyring() {
    QDBusInterface secrets(service, root, QStringLiteral("org.freedesktop.Secret.Service"),
                           QDBusConnection::sessionBus());
    secrets.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(login)}));
    return keyringLocked();
}

bool unlockKeyring() {
    // QtDBus can only marshal a custom type that is registered, so this comes before the call
    // carrying the secret. Repeating it is harmless.
    qDBusRegisterMetaType<Secret>();
    QDBusInterface secrets(service, root, QStringLiteral("org.freedesktop.Secret.Service"),
                           QDBusConnection::sessionBus());
    const QDBusMessage opened = secrets.call(QStringLiteral("OpenSession"), QStringLiteral("plain"),
                                             QVariant::fromValue(QDBusVariant(QString())));
    // A good reply holds the algorithm's output and then the session path, hence two arguments and
    // index 1 below.
    if (opened.type() == QDBusMessage::ErrorMessage || opened.arguments().size() < 2)
        return false;
    const auto session = opened.arguments().at(1).value<QDBusObjectPath>();
    // gnome-keyring's own call for unlocking without a prompt.
    QDBusInterface keyring(service, root,
                           QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                           QDBusConnection::sessionBus());
    keyring.call(QStringLiteral("UnlockWithMasterPassword"), QVariant::fromValue(QDBusObjectPath(login)),
                 QVariant::fromValue(
                     Secret{session, {}, QByteArrayLiteral("trivane-test"), QStringLiteral("text/plain")}));
    return !keyringLocked();
}

} // namespace testsupport
