// A running file transfer as the interface shows it: the current file and its
// progress, the totals, the list of files, and how and when it ended.
#pragma once

#include "bridge/QMoravelTask.h"

#include <QList>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace Moravel {
class TransferProgress;
}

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
    // Bytes of the whole transfer done so far, and the recent speed in bytes per second.
    Q_PROPERTY(qulonglong totalSent READ totalSent NOTIFY progressChanged)
    Q_PROPERTY(double speed READ speed NOTIFY progressChanged)
    // Set while the transfer waits after losing its peer; `pass` of `passLimit` is the attempt
    // under way (the first pass is 1).
    Q_PROPERTY(bool paused READ paused NOTIFY passChanged)
    Q_PROPERTY(int pass READ pass NOTIFY passChanged)
    Q_PROPERTY(int passLimit READ passLimit CONSTANT)
    // Why the transfer failed: the name of the last error the core reported ("" when none), and
    // the names the receiving side refused to write.
    Q_PROPERTY(QString failure READ failure NOTIFY finished)
    Q_PROPERTY(QStringList refusedNames READ refusedNames NOTIFY finished)
    // With "ERROR_TOO_MANY_FILES": how many files the list held and the most the service accepts.
    Q_PROPERTY(qulonglong listedFiles READ listedFiles NOTIFY finished)
    Q_PROPERTY(qulonglong maxFiles READ maxFiles NOTIFY finished)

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
    quint64 totalSent() const { return finishedBytes_ + (currentCounted_ ? 0 : sent_); }
    double speed() const { return speed_; }
    bool paused() const { return paused_; }
    int pass() const { return pass_; }
    static int passLimit(); // the core's number of passes
    QString failure() const { return failure_; }
    qulonglong listedFiles() const { return listedFiles_; }
    qulonglong maxFiles() const { return maxFiles_; }
    QStringList refusedNames() const { return refusedNames_; }

    Q_INVOKABLE virtual QString getTransferType() { return QString(); }

signals:
    void finished();
    void transferStarted();
    void progressChanged();
    void filenameChanged();
    void fileListModelChanged();
    void passChanged();

protected:
    void callback(const Moravel::TaskReport& report) override;
    // Before a new transfer starts: no bytes counted yet.
    void resetProgress();

private:
    void clearFileList();
    void setPaused(bool paused);
    // Feeds the core's ledger with a report's files; it keeps the recent speed.
    void follow(const Moravel::TaskReport& report);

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
    bool paused_ = false;
    int pass_ = 0;
    QString failure_;
    qulonglong listedFiles_ = 0;
    qulonglong maxFiles_ = 0;
    QStringList refusedNames_;
    double speed_ = 0;
    // The core's account of the files and the bytes moved; the percentages above keep the
    // window's own rule (a finished file counts its whole size once).
    std::unique_ptr<Moravel::TransferProgress> ledger_;
};
