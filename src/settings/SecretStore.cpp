#include "settings/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#endif
#include <QThread>
#include <QTimer>
#include <qt5keychain/keychain.h>

namespace {

const QString serviceName = QStringLiteral("Trivane");
// A store that needs longer than this (a prompt nobody answers) counts as absent.
constexpr int answerTimeoutMs = 10000;

bool onGuiThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs the job to its end in a local event loop. A job that does not end in
// time is left to delete itself when it does; the caller deletes the others.
bool runToEnd(QKeychain::Job* job) {
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(answerTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished)
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
    return finished;
}

SecretStore::Status statusOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError:
        return SecretStore::Status::Ok;
    case QKeychain::EntryNotFound:
        return SecretStore::Status::NotFound;
    default:
        return SecretStore::Status::Unavailable;
    }
}

// Whether the Secret Service's default collection is locked. A locked keyring whose unlock prompt
// could not be shown or was dismissed makes a lookup report "not found" and a removal report
// success; neither may be taken at its word then.
bool defaultCollectionLocked() {
#ifdef Q_OS_LINUX
    const QString service = QStringLiteral("org.freedesktop.secrets");
    QDBusInterface secrets(service, QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
    const QDBusReply<QDBusObjectPath> alias =
        secrets.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    if (!alias.isValid() || alias.value().path().isEmpty() || alias.value().path() == QLatin1String("/"))
        return false;
    QDBusInterface collection(service, alias.value().path(),
                              QStringLiteral("org.freedesktop.Secret.Collection"),
                              QDBusConnection::sessionBus());
    return collection.property("Locked").toBool();
#else
    return false;
#endif
}

} // namespace

SecretStore::ReadResult SecretStore::read(const QString& key) {
    if (!onGuiThread())
        return {};
    auto* job = new QKeychain::ReadPasswordJob(serviceName);
    job->setAutoDelete(false);
    job->setKey(key);
    if (!runToEnd(job))
        return {};
    ReadResult result{statusOf(job->error()), job->textData()};
    delete job;
    if (result.status == Status::NotFound && defaultCollectionLocked())
        return {};
    return result;
}

SecretStore::Status SecretStore::write(const QString& key, const QString& value) {
    if (!onGuiThread())
        return Status::Unavailable;
    auto* job = new QKeychain::WritePasswordJob(serviceName);
    job->setAutoDelete(false);
    job->setKey(key);
    job->setTextData(value);
    if (!runToEnd(job))
        return Status::Unavailable;
    const Status status = statusOf(job->error());
    delete job;
    return status;
}

SecretStore::Status SecretStore::remove(const QString& key) {
    if (!onGuiThread())
        return Status::Unavailable;
    auto* job = new QKeychain::DeletePasswordJob(serviceName);
    job->setAutoDelete(false);
    job->setKey(key);
    if (!runToEnd(job))
        return Status::Unavailable;
    const Status status = statusOf(job->error());
    delete job;
    if (status != Status::Unavailable && defaultCollectionLocked())
        return Status::Unavailable;
    return status;
}
