// The transfers with the user's own devices (QML TaskMgr), newest first, as
// the transfer view lists them.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

class QTaskManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant taskListModel READ taskListModel NOTIFY taskListModelChanged)

public:
    explicit QTaskManager(QObject* parent = nullptr);
    // Running tasks are cancelled and joined by their bridges.
    ~QTaskManager() override;

    QVariant taskListModel() const { return QVariant::fromValue(tasks_); }

    // Each puts a new bridge first in the list, announces it, then starts it.
    Q_INVOKABLE void startUploadReq(const QString& deviceId, const QString& deviceName,
                                    const QString& profileName, const QString& osType,
                                    const QStringList& filePaths, const QString& destPath);
    Q_INVOKABLE void startDownloadReq(const QString& deviceId, const QString& deviceName,
                                      const QString& profileName, const QString& osType,
                                      const QStringList& filePaths);
    Q_INVOKABLE void startUploadRes(const QString& key);
    Q_INVOKABLE void startDownloadRes(const QString& key);

    // Cancels and removes bridge `i`; announces the list also when `i` is out of range.
    Q_INVOKABLE void close(int i);
    Q_INVOKABLE void clear();

signals:
    void taskListModelChanged();

private:
    template <class T> T* add();

    QList<QObject*> tasks_; // owned
};
