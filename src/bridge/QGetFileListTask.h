// Lists a folder of another of the user's devices (QML GetFileListTask).
#pragma once

#include "bridge/QTransferTask.h"

class QGetFileListTask : public QTransferTask {
    Q_OBJECT
    // Takes the place of the transfer's file list for QML.
    Q_PROPERTY(QVariant fileListModel READ fileListModel NOTIFY fileListModelChanged)

public:
    using QTransferTask::QTransferTask;
    ~QGetFileListTask() override;

    QVariant fileListModel() const { return QVariant::fromValue(folderItems_); }
    QString currentPath() const { return currentPath_; }

    // A listing still running is cancelled first; `cached` allows a listing
    // received earlier in this process to answer.
    Q_INVOKABLE void start(const QString& deviceId, const QString& path, bool cached = false);

signals:
    void fileListModelChanged();

protected:
    // Only the base handling besides the listing: no transfer counters here.
    void callback(const Moravel::TaskReport& report) override;

private:
    QList<QObject*> folderItems_; // owned
    QString currentPath_;
};
