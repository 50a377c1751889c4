// Receives the files of a key (QML DownloadTask).
#pragma once

#include "bridge/QTransferTask.h"

// Adds the key to a plain transfer so that the interface can show which one is being received.
class QDownloadTask : public QTransferTask {
    Q_OBJECT
    Q_PROPERTY(QString key READ key NOTIFY keyChanged)

public:
    explicit QDownloadTask(QObject* parent = nullptr);

    QString key() const { return key_; }
    Q_INVOKABLE void start(const QString& key);
    QString getTransferType() override { return QStringLiteral("recv"); }

signals:
    void keyChanged();

protected:
    void callback(const Moravel::TaskReport& report) override;

private:
    // Changes only once a start is accepted; a refused start keeps the running download's key.
    QString key_;
};
