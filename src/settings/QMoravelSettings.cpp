#include "settings/QMoravelSettings.h"

#include "platform/Autostart.h"
#include "settings/SecretStore.h"

#include "net/AuthTokenValue.h"
#include "task/BaseOptionValue.h" // serviceDomain()

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <mutex>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const QString devicePasswordKey = QStringLiteral("devicePassword");
const QString userPasswordKey = QStringLiteral("userPassword");
const QString scrambledDevicePasswordKey = QStringLiteral("dp");
const QString scrambledUserPasswordKey = QStringLiteral("ua");

// How long reads leave a secret store alone that did not answer.
constexpr int quietAfterNoAnswerMs = 30000;

// The first byte of the scrambling mask; the mask decreases by one per position.
constexpr unsigned char maskStart = 0xA7;
// Marks the scrambled form that holds UTF-8 bytes. The first form holds one byte per character
// and so cannot keep a character above U+00FF; it stays in use for every password it can keep,
// and ":" never occurs in its Base64 text.
const QString utf8Prefix = QStringLiteral("u8:");

QByteArray scrambled(QByteArray bytes) {
    unsigned char mask = maskStart;
    for (char& byte : bytes) {
        byte = static_cast<char>(static_cast<unsigned char>(byte) ^ mask);
        --mask;
    }
    return bytes;
}

QString nonEmptyOr(const QString& value, const QString& fallback) {
    return value.isEmpty() ? fallback : value;
}

// The store holds passwords (scrambled when no secret store answers) and the account: only its
// owner may read it. On Windows the store is the registry, which keeps its own access rights.
void keepStorePrivate(const QString& file) {
#ifndef Q_OS_WIN
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Created empty with the private mode, so that no later write makes it readable to others;
    // writes replace the file and keep its mode.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#else
    Q_UNUSED(file);
#endif
}

// The file of the store that `key` is read from: the user's own file, else an installation's.
QString sourceFileOf(const QString& key) {
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
        for (const QString& application : {QStringLiteral("Trivane"), QString()}) {
            QSettings store(QSettings::NativeFormat, scope, QStringLiteral("Vellmark"), application);
            store.setFallbacksEnabled(false);
            if (store.contains(key))
                return store.fileName();
        }
    }
    return {};
}

} // namespace

QMoravelSettings* QMoravelSettings::instance() {
    static QMoravelSettings* settings = nullptr;
    static std::once_flag created;
    std::call_once(created, [] {
        settings = new QMoravelSettings();
        // Whoever asks first, the object belongs to the application's thread.
        if (QCoreApplication::instance() && settings->thread() != QCoreApplication::instance()->thread())
            settings->moveToThread(QCoreApplication::instance()->thread());
    });
    return settings;
}

QMoravelSettings::QMoravelSettings()
    : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vellmark"),
                QStringLiteral("Trivane")) {
    keepStorePrivate(fileName());
}

QMoravelSettings::~QMoravelSettings() = default;

bool QMoravelSettings::event(QEvent* event) {
    // QSettings syncs on its own events too; keep that away from readers on other threads.
    QMutexLocker locker(&mutex_);
    return QSettings::event(event);
}

QVariant QMoravelSettings::read(const QString& key, const QVariant& fallback) const {
    QMutexLocker locker(&mutex_);
    return value(key, fallback);
}

void QMoravelSettings::write(const QString& key, const QVariant& value) {
    QMutexLocker locker(&mutex_);
    setValue(key, value);
    sync();
}

void QMoravelSettings::erase(const QString& key) {
    QMutexLocker locker(&mutex_);
    remove(key);
    sync();
}

QString QMoravelSettings::accessToken() const {
    return token_ ? QString::fromStdString(token_->accessToken.get()) : QString();
}

QString QMoravelSettings::deviceId() const {
    return read(QStringLiteral("deviceId")).toString();
}

void QMoravelSettings::setDeviceId(const QString& value) {
    write(QStringLiteral("deviceId"), value);
    emit deviceIdChanged();
}

QString QMoravelSettings::devicePassword() {
    return readDevicePassword().value_or(QString());
}

std::optional<QString> QMoravelSettings::readDevicePassword() {
    // An old store kept the device password in the clear; move it to a safe place once.
    const QString plain = read(devicePasswordKey).toString();
    if (!plain.isEmpty()) {
        writeSecret(devicePasswordKey, scrambledDevicePasswordKey, plain);
        erase(devicePasswordKey);
        return plain;
    }
    if (!hasSecretFor(deviceId(), devicePasswordKey, scrambledDevicePasswordKey))
        return QString();
    return readSecret(devicePasswordKey, scrambledDevicePasswordKey);
}

void QMoravelSettings::setDevicePassword(const QString& value) {
    writeSecret(devicePasswordKey, scrambledDevicePasswordKey, value);
    emit devicePasswordChanged();
}

QString QMoravelSettings::userId() const {
    return read(QStringLiteral("userId")).toString();
}

void QMoravelSettings::setUserId(const QString& value) {
    write(QStringLiteral("userId"), value);
    emit userIdChanged();
}

QString QMoravelSettings::userPassword() {
    return readUserPassword().value_or(QString());
}

std::optional<QString> QMoravelSettings::readUserPassword() {
    if (!hasSecretFor(userId(), userPasswordKey, scrambledUserPasswordKey))
        return QString();
    return readSecret(userPasswordKey, scrambledUserPasswordKey);
}

void QMoravelSettings::setUserPassword(const QString& value) {
    writeSecret(userPasswordKey, scrambledUserPasswordKey, value);
    emit userPasswordChanged();
}

QString QMoravelSettings::profileName() const {
    return nonEmptyOr(read(QStringLiteral("profileName")).toString(), defaultProfileName());
}

void QMoravelSettings::setProfileName(const QString& value) {
    write(QStringLiteral("profileName"), value);
    emit profileNameChanged();
}

bool QMoravelSettings::enableOverwriting() const {
    return read(QStringLiteral("enableOverwriting"), false).toBool();
}

void QMoravelSettings::setEnableOverwriting(bool value) {
    write(QStringLiteral("enableOverwriting"), value);
    emit enableOverwritingChanged();
}

bool QMoravelSettings::preserveFileTime() const {
    return read(QStringLiteral("preserveFileTime"), true).toBool();
}

void QMoravelSettings::setPreserveFileTime(bool value) {
    write(QStringLiteral("preserveFileTime"), value);
    emit preserveFileTimeChanged();
}

bool QMoravelSettings::enableSearch() const {
    return read(QStringLiteral("enableSearch"), true).toBool();
}

void QMoravelSettings::setEnableSearch(bool value) {
    write(QStringLiteral("enableSearch"), value);
    emit enableSearchChanged();
}

bool QMoravelSettings::allowHiddenNames() const {
    return read(QStringLiteral("allowHiddenNames"), false).toBool();
}

void QMoravelSettings::setAllowHiddenNames(bool value) {
    write(QStringLiteral("allowHiddenNames"), value);
    emit allowHiddenNamesChanged();
}

QString QMoravelSettings::downloadPath() const {
    return nonEmptyOr(read(QStringLiteral("downloadPath")).toString(), defaultDownloadPath());
}

void QMoravelSettings::setDownloadPath(const QString& value) {
    write(QStringLiteral("downloadPath"), value);
    emit downloadPathChanged();
}

QString QMoravelSettings::serverAddr() const {
    return read(QStringLiteral("serverAddr"), QString::fromStdString(Moravel::serviceDomain())).toString();
}

void QMoravelSettings::setServerAddr(const QString& value) {
    write(QStringLiteral("serverAddr"), value);
    emit serverAddrChanged();
}

QString QMoravelSettings::pushServerAddr() const {
    return read(QStringLiteral("pushServerAddr"),
                QStringLiteral("push.") + QString::fromStdString(Moravel::serviceDomain()))
        .toString();
}

void QMoravelSettings::setPushServerAddr(const QString& value) {
    write(QStringLiteral("pushServerAddr"), value);
    emit pushServerAddrChanged();
}

QString QMoravelSettings::myDirectoryPath() const {
    return nonEmptyOr(read(QStringLiteral("myDirectoryPath")).toString(), defaultDownloadPath());
}

void QMoravelSettings::setMyDirectoryPath(const QString& value) {
    write(QStringLiteral("myDirectoryPath"), value);
    emit myDirectoryPathChanged();
}

bool QMoravelSettings::rememberUser() const {
    return read(QStringLiteral("rememberUser"), true).toBool();
}

void QMoravelSettings::setRememberUser(bool value) {
    write(QStringLiteral("rememberUser"), value);
    emit rememberUserChanged();
}

bool QMoravelSettings::useSystemTray() const {
    return read(QStringLiteral("useSystemTray"), true).toBool();
}

void QMoravelSettings::setUseSystemTray(bool value) {
    write(QStringLiteral("useSystemTray"), value);
    emit useSystemTrayChanged();
}

bool QMoravelSettings::runStartUp() const {
    return trivane::platform::isStartAtLogOnEnabled();
}

void QMoravelSettings::setRunStartUp(bool value) {
    // "exepath" is written by an installer; without it the running program starts itself.
    QString program = read(QStringLiteral("exepath")).toString();
    if (program.isEmpty())
        program = QCoreApplication::applicationFilePath();
    trivane::platform::setStartAtLogOn(value, program);
}

void QMoravelSettings::setLogon(bool value) {
    logon_ = value;
    emit logonChanged();
}

QString QMoravelSettings::apiKey() const {
    return read(QStringLiteral("apiKey")).toString();
}

QString QMoravelSettings::caFile() const {
    const QString path = read(QStringLiteral("caFile")).toString();
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    // A relative path means the same whatever folder the program was started in: it is taken
    // from the folder of the file that holds it.
    const QString source = sourceFileOf(QStringLiteral("caFile"));
    if (source.isEmpty())
        return path;
    return QDir::cleanPath(QFileInfo(source).absoluteDir().absoluteFilePath(path));
}

QString QMoravelSettings::serverUrl() const {
    const QString address = serverAddr();
    const QString domain = QString::fromStdString(Moravel::serviceDomain());
    if (address.startsWith(domain, Qt::CaseSensitive))
        return QStringLiteral("https://api.") + address + QStringLiteral("/api/v1/");
    return QStringLiteral("https://") + address + QStringLiteral("/api/v1/");
}

QString QMoravelSettings::encodePassword(const QString& password) {
    const bool latin1 =
        std::all_of(password.cbegin(), password.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
    if (!latin1)
        return utf8Prefix + QString::fromLatin1(scrambled(password.toUtf8()).toBase64());
    return QString::fromLatin1(scrambled(password.toLatin1()).toBase64());
}

QString QMoravelSettings::decodePassword(const QString& text) {
    if (text.isEmpty())
        return {};
    // With their sizes: a password may hold a NUL character.
    if (text.startsWith(utf8Prefix)) {
        const QByteArray bytes = scrambled(QByteArray::fromBase64(text.mid(utf8Prefix.size()).toLatin1()));
        return QString::fromUtf8(bytes.constData(), bytes.size());
    }
    const QByteArray bytes = scrambled(QByteArray::fromBase64(text.toUtf8()));
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

QString QMoravelSettings::defaultDownloadPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder.isEmpty() ? QDir::homePath() + QStringLiteral("/Downloads") : folder;
}

QString QMoravelSettings::defaultProfileName() {
    return QHostInfo::localHostName();
}

QString QMoravelSettings::secretName(const QString& key) const {
    return key + QStringLiteral("@") + fileName();
}

// A password belongs to an id: without one (a fresh profile, a signed-out user) and with nothing
// in the settings file there is nothing to look up, and the secret store is not asked. Asking
// it may make or unlock a keyring, with a prompt, which start-up must not wait for.
bool QMoravelSettings::hasSecretFor(const QString& owner, const QString& secretKey,
                                    const QString& fileKey) const {
    QMutexLocker locker(&mutex_);
    return !owner.isEmpty() || secretCache_.contains(secretKey) || contains(fileKey);
}

std::optional<QString> QMoravelSettings::readSecret(const QString& secretKey, const QString& fileKey) {
    if (const auto cached = secretCache_.constFind(secretKey); cached != secretCache_.constEnd())
        return *cached;
    bool inFile = false;
    QString scrambled;
    {
        QMutexLocker locker(&mutex_);
        inFile = contains(fileKey);
        scrambled = value(fileKey).toString();
    }
    if (inFile) {
        // Newer than whatever the store holds: hand it over when the store takes it now.
        const QString value = decodePassword(scrambled);
        const SecretStore::Status stored = value.isEmpty() ? SecretStore::remove(secretName(secretKey))
                                                           : SecretStore::write(secretName(secretKey), value);
        if (stored != SecretStore::Status::Unavailable)
            erase(fileKey);
        secretCache_.insert(secretKey, value);
        return value;
    }
    SecretStore::ReadResult stored;
    if (storeQuietUntil_.hasExpired()) {
        stored = SecretStore::read(secretName(secretKey));
        if (stored.status == SecretStore::Status::Unavailable) // once more: a keyring may be unlocking
            stored = SecretStore::read(secretName(secretKey));
    }
    switch (stored.status) {
    case SecretStore::Status::Ok:
        secretCache_.insert(secretKey, stored.value);
        return stored.value;
    case SecretStore::Status::NotFound:
        secretCache_.insert(secretKey, QString());
        return QString();
    case SecretStore::Status::Unavailable:
        break;
    }
    if (storeQuietUntil_.hasExpired())
        storeQuietUntil_ = QDeadlineTimer(quietAfterNoAnswerMs);
    emit secretsUnreadable();
    return std::nullopt;
}

void QMoravelSettings::writeSecret(const QString& secretKey, const QString& fileKey, const QString& value) {
    const SecretStore::Status stored = value.isEmpty() ? SecretStore::remove(secretName(secretKey))
                                                       : SecretStore::write(secretName(secretKey), value);
    secretCache_.insert(secretKey, value);
    if (stored != SecretStore::Status::Unavailable) {
        storeQuietUntil_ = QDeadlineTimer(0);
        erase(fileKey);
        return;
    }
    // The store refused: its entry is now stale. The scrambled copy in the settings file (for a
    // removal an empty one) is the value until the store takes it.
    write(fileKey, encodePassword(value));
}
