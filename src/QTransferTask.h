// A running file transfer as the interface shows it: the current file and its
// progress, the totals, the list of files, and how and when it ended.
#pragma once

#include "QMoravelTask.h"

#include <QList>
#include <QVariant>

class QTransferTask : public QMoravelTask {
    Q_OBJECT
    Q_PROPERTY(uint count READ count NOTIFY filenameChanged)
    Q_PROPERTY(uint totalCount READ totalCount NOTIFY transferStarted)
    Q_PROPERTY(uint sent READ sentLow NOTIFY progressChanged)
    Q_PROPERTY(qulonglong size READ size NOTIFY filenameChanged)
    Q_PROPERTY(qulonglong totalSize READ totalSize NOTIFY transferStarted)
    Q_PROPERTY(QString filename READ filename NOTIFY filenameChanged)
    Q_PROPERTY(QString finishedTime READ finishedTime NOTIFY finished)
    Q_PROPERTY(QString finishedResult READ finishedResult NOTIFY finished)
    Q_PROPERTY(QVariant fileListModel READ fileListModel NOTIFY fileListModelChanged)
    Q_PROPERTY(uint progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(uint totalProgress READ totalProgress NOTIFY progressChanged)

public:
    explicit QTransferTask(QObject* parent = nullptr);
    ~QTransferTask() override;

    uint count() const { return count_; }
    uint totalCount() const { return totalCount_; }
    quint64 sent() const { return sent_; }
    uint sentLow() const { return uint(sent_); }
    quint64 size() const { return size_; }
    quint64 totalSize() const { return totalSize_; }
    QString filename() const { return filename_; }
    QString finishedTime() const { return finishedTime_; }
    QString finishedResult() const { return finishedResult_; }
    QVariant fileListModel() const { return QVariant::fromValue(fileList_); }
    uint progress() const;
    uint totalProgress() const;

    Q_INVOKABLE virtual QString getTransferType() { return QString(); }

signals:
    void finished();
    void transferStarted();
    void progressChanged();
    void filenameChanged();
    void fileListModelChanged();

protected:
    void callback(const Moravel::TaskReport& report) override;
    // Before a new transfer starts: no bytes counted yet.
    void resetProgress();

private:
    void clearFileList();

    uint count_ = 0;
    uint totalCount_ = 0;
    quint64 sent_ = 0;
    quint64 size_ = 0;
    quint64 finishedBytes_ = 0;
    // Set between a file's end and the next file's start, while `sent_` still
    // holds the finished file's bytes that finishedBytes_ already counts.
    bool currentCounted_ = false;
    quint64 totalSize_ = 0;
    QString filename_;
    QString finishedTime_;
    QString finishedResult_;
    QList<QObject*> fileList_; // owned
};
