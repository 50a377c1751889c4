// The user's settings: one QSettings on the per-user store of the program,
// exposed to QML as Settings and read by the core's tasks through
// OptionValue. It also holds the credential record that the task bridges
// share and the in-memory logged-on flag. Passwords live in the desktop's
// secret store when one answers, else scrambled in the settings file.
#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QSettings>

#include <memory>
#include <optional>

namespace Moravel {
struct AuthTokenValue;
}

class QMoravelSettings : public QSettings {
    Q_OBJECT
    Q_PROPERTY(QString accessToken READ accessToken CONSTANT)
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY deviceIdChanged)
    Q_PROPERTY(
        QString devicePassword READ devicePassword WRITE setDevicePassword NOTIFY devicePasswordChanged)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(QString userPassword READ userPassword WRITE setUserPassword NOTIFY userPasswordChanged)
    Q_PROPERTY(QString profileName READ profileName WRITE setProfileName NOTIFY profileNameChanged)
    Q_PROPERTY(bool enableOverwriting READ enableOverwriting WRITE setEnableOverwriting NOTIFY
                   enableOverwritingChanged)
    Q_PROPERTY(
        bool preserveFileTime READ preserveFileTime WRITE setPreserveFileTime NOTIFY preserveFileTimeChanged)
    Q_PROPERTY(bool enableSearch READ enableSearch WRITE setEnableSearch NOTIFY enableSearchChanged)
    Q_PROPERTY(
        bool allowHiddenNames READ allowHiddenNames WRITE setAllowHiddenNames NOTIFY allowHiddenNamesChanged)
    Q_PROPERTY(QString downloadPath READ downloadPath WRITE setDownloadPath NOTIFY downloadPathChanged)
    Q_PROPERTY(QString serverAddr READ serverAddr WRITE setServerAddr NOTIFY serverAddrChanged)
    Q_PROPERTY(
        QString pushServerAddr READ pushServerAddr WRITE setPushServerAddr NOTIFY pushServerAddrChanged)
    Q_PROPERTY(
        QString myDirectoryPath READ myDirectoryPath WRITE setMyDirectoryPath NOTIFY myDirectoryPathChanged)
    Q_PROPERTY(bool rememberUser READ rememberUser WRITE setRememberUser NOTIFY rememberUserChanged)
    Q_PROPERTY(bool useSystemTray READ useSystemTray WRITE setUseSystemTray NOTIFY useSystemTrayChanged)
    Q_PROPERTY(bool runStartUp READ runStartUp WRITE setRunStartUp NOTIFY runStartUpChanged)
    Q_PROPERTY(bool logon READ logon WRITE setLogon NOTIFY logonChanged)

public:
    // The one settings object of the process, created on first use (from any
    // thread; it always lives on the application's thread).
    static QMoravelSettings* instance();
    ~QMoravelSettings() override;

    QString accessToken() const;
    QString deviceId() const;
    void setDeviceId(const QString& value);
    QString devicePassword();
    // The device password, or nothing when the secret store did not answer (a locked keyring)
    // and the settings file holds no copy: not the same as a device without a password.
    std::optional<QString> readDevicePassword();
    void setDevicePassword(const QString& value);
    QString userId() const;
    void setUserId(const QString& value);
    QString userPassword();
    std::optional<QString> readUserPassword();
    // After a read the secret store did not answer, reads do not ask it again for a while (each
    // ask may prompt and waits for the answer); this asks it at the next read again.
    void retrySecretStore() { storeQuietUntil_ = QDeadlineTimer(0); }
    void setUserPassword(const QString& value);
    QString profileName() const;
    void setProfileName(const QString& value);
    bool enableOverwriting() const;
    void setEnableOverwriting(bool value);
    bool preserveFileTime() const;
    void setPreserveFileTime(bool value);
    bool enableSearch() const;
    void setEnableSearch(bool value);
    // Whether a received name may start hidden (".ssh/...", ".bashrc"): off unless the user asks.
    bool allowHiddenNames() const;
    void setAllowHiddenNames(bool value);
    QString downloadPath() const;
    void setDownloadPath(const QString& value);
    QString serverAddr() const;
    void setServerAddr(const QString& value);
    QString pushServerAddr() const;
    void setPushServerAddr(const QString& value);
    QString myDirectoryPath() const;
    void setMyDirectoryPath(const QString& value);
    bool rememberUser() const;
    void setRememberUser(bool value);
    bool useSystemTray() const;
    void setUseSystemTray(bool value);
    bool runStartUp() const;
    void setRunStartUp(bool value);
    bool logon() const { return logon_; }
    void setLogon(bool value);

    // Installation values read from the same store (usually the system-wide file).
    QString apiKey() const;
    QString caFile() const;

    // The REST base URL that serverAddr selects.
    QString serverUrl() const;

    std::shared_ptr<Moravel::AuthTokenValue> authToken() const { return token_; }
    void setAuthToken(std::shared_ptr<Moravel::AuthTokenValue> token) { token_ = std::move(token); }

    // The name under which the secret store keeps `key` for this settings store,
    // so that two stores (a test's, a demo's) never share a password.
    QString secretName(const QString& key) const;

    static QString encodePassword(const QString& password);
    static QString decodePassword(const QString& text);

    // Defaults that come from the system: the download folder and the host name.
    static QString defaultDownloadPath();
    static QString defaultProfileName();

signals:
    void error(QString msg);
    // A password that must exist could not be read because the secret store did not answer.
    void secretsUnreadable();
    void deviceIdChanged();
    void devicePasswordChanged();
    void userIdChanged();
    void userPasswordChanged();
    void profileNameChanged();
    void enableOverwritingChanged();
    void preserveFileTimeChanged();
    void enableSearchChanged();
    void allowHiddenNamesChanged();
    void downloadPathChanged();
    void serverAddrChanged();
    void pushServerAddrChanged();
    void myDirectoryPathChanged();
    void rememberUserChanged();
    void useSystemTrayChanged();
    void useSecurityKeyChanged();
    void enableAutoRegisterChanged();
    void runStartUpChanged();
    void logonChanged();

protected:
    bool event(QEvent* event) override;

private:
    QMoravelSettings();

    QVariant read(const QString& key, const QVariant& fallback = {}) const;
    void write(const QString& key, const QVariant& value);
    void erase(const QString& key);

    // A password kept under `secretKey` in the secret store, or scrambled under `fileKey`. The
    // file holds a value only when the store refused its last write, and then that value is the
    // newer one (an empty value is a removal the store refused): it wins over the store's entry
    // and moves into the store as soon as the store takes it.
    bool hasSecretFor(const QString& owner, const QString& secretKey, const QString& fileKey) const;
    std::optional<QString> readSecret(const QString& secretKey, const QString& fileKey);
    void writeSecret(const QString& secretKey, const QString& fileKey, const QString& value);

    mutable QRecursiveMutex mutex_; // every access to the underlying QSettings
    std::shared_ptr<Moravel::AuthTokenValue> token_;
    bool logon_ = false;
    // Passwords read from or written to the secret store, so that it is asked once.
    QHash<QString, QString> secretCache_;
    QDeadlineTimer storeQuietUntil_{0}; // see retrySecretStore()
};
