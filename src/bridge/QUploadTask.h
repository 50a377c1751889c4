// Sends files under a new key (QML UploadTask): the key, its lifetime and web
// link besides the transfer's progress. One process-wide object, also fed by
// the file-manager hand-off and the command line.
#pragma once

#include "bridge/QTransferTask.h"

#include <string>
#include <vector>

class QUploadTask : public QTransferTask {
    Q_OBJECT
    Q_PROPERTY(QString key READ key NOTIFY keyChanged)
    Q_PROPERTY(QString linkShortUrl READ linkShortUrl WRITE setLinkShortUrl NOTIFY linkShortUrlChanged)
    Q_PROPERTY(int expiration_time READ expirationTime NOTIFY expirationTimeChanged)
    Q_PROPERTY(bool upload READ upload WRITE setUpload NOTIFY uploadChanged)
    Q_PROPERTY(bool secure READ secure WRITE setSecure NOTIFY secureChanged)
    Q_PROPERTY(QString linkUrl READ linkUrl NOTIFY linkUrlChanged)

public:
    explicit QUploadTask(QObject* parent = nullptr);

    // The process-wide send object (created on first use, never deleted before exit).
    static QUploadTask* instance();

    QString key() const { return key_; }
    QString linkShortUrl() const { return linkShortUrl_; }
    void setLinkShortUrl(const QString& url);
    int expirationTime() const { return expirationTime_; }
    bool upload() const { return upload_; }
    void setUpload(bool upload);
    bool secure() const { return secure_; }
    void setSecure(bool secure);
    QString linkUrl() const { return linkUrl_; }

    // Sends the "path" property of each object, in list order.
    Q_INVOKABLE void start(const QList<QObject*>& data, bool force = false);
    QString getTransferType() override { return QStringLiteral("send"); }
    // Sends the files of the last send again, replacing its key (a key-mode change): also the
    // files the file manager or the command line handed over, which no list in the window holds.
    Q_INVOKABLE void restart();

    // Sends the paths of a ";"-joined text, read as HandOff::splitPaths reads it, as the
    // file-manager hand-off and the command line give them.
    void sendFilesFromShell(const std::wstring& input);
    // Whether a send is under way, so that sendFileList would refuse new paths.
    bool isSending() const;
    void sendFileList(const std::vector<std::wstring>& paths, bool force);

signals:
    void keyChanged();
    void linkShortUrlChanged();
    void expirationTimeChanged();
    void uploadChanged();
    void secureChanged();
    void linkUrlChanged();

protected:
    void callback(const Moravel::TaskReport& report) override;

private:
    QString key_;
    QString linkShortUrl_;
    int expirationTime_ = 0;
    bool upload_ = false;
    bool secure_ = false;
    QString linkUrl_;
    std::vector<std::wstring> lastPaths_;
};
