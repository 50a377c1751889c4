/*
 * Turns the core's reports into the figures, file list and result that the interface binds to. A
 * file list report resets the counts and sets the state "transfer", reports on single files then
 * move the figures, and a Finished report settles the outcome. The percentages come from sent_,
 * finishedBytes_ and currentCounted_, while the ledger fed by follow supplies just the speed.
 */
#include "bridge/QTransferTask.h"

#include "bridge/TransferFileItem.h"

#include "engine/TransferProgress.h"
#include "engine/TransferTask.h"
#include "task/StateNames.h"
#include "task/TaskReport.h"

#include <QDateTime>
#include <QLocale>

using namespace Moravel;

QTransferTask::QTransferTask(QObject* parent)
    : QMoravelTask(parent), ledger_(std::make_unique<TransferProgress>()) {
    setState(QStringLiteral("ready"));
}

QTransferTask::~QTransferTask() {
    qDeleteAll(fileList_);
}

int QTransferTask::passLimit() {
    return Moravel::TransferTask::Passes;
}

uint QTransferTask::progress() const {
    // Multiplying before the integer division keeps the fraction: 150 of 400 bytes gives 15000 /
    // 400 = 37. The zero check covers empty files and the time before the first file.
    return size_ == 0 ? 0 : uint(sent_ * 100 / size_);
}

uint QTransferTask::totalProgress() const {
    if (totalSize_ == 0)
        return 0;
    // With files of 100 and 300 bytes, the end of the first leaves finishedBytes_ and sent_ both
    // at 100. The flag keeps the total at 100 * 100 / 400 = 25; adding sent_ again would show 50.
    const quint64 done = finishedBytes_ + (currentCounted_ ? 0 : sent_);
    return uint(done * 100 / totalSize_);
}

void QTransferTask::resetProgress() {
    sent_ = 0;
    finishedBytes_ = 0;
    currentCounted_ = false;
    speed_ = 0;
    // A fresh ledger keeps the bytes and times of the last transfer out of the new speed.
    ledger_ = std::make_unique<TransferProgress>();
    failure_.clear();
    listedFiles_ = 0;
    maxFiles_ = 0;
    refusedNames_.clear();
    pass_ = 0;
    paused_ = false;
    emit passChanged();
}

void QTransferTask::setPaused(bool paused) {
    // callback calls this for nearly every progress report, so without this check passChanged
    // would fire each time.
    if (paused_ == paused)
        return;
    paused_ = paused;
    if (paused)
        speed_ = 0;
    emit passChanged();
}

void QTransferTask::follow(const TaskReport& report) {
    const auto now = TransferProgress::Clock::now();
    // An empty list normally means that the report carries no files. With the list code it is a
    // real, empty list and must replace the old one.
    if (!report.files.empty() || report.code == Code::PREPARING_UPDATED_FILE_LIST)
        ledger_->setFiles(report.files);
    if (report.kind != Kind::Transferring || !report.file)
        return;
    if (report.code == Code::TRANSFERRING_START_NEW_FILE || report.code == Code::TRANSFERRING_RESUME)
        ledger_->startFile(*report.file, now);
    else if (report.code == Code::TRANSFERRING_END_FILE || report.code == Code::TRANSFERRING_PAUSE)
        ledger_->endFile(*report.file, now);
    else
        ledger_->progress(*report.file, now);
    // callback sets paused_ before it calls follow, so a pause report cannot bring back a speed
    // above zero.
    speed_ = paused_ ? 0 : ledger_->rate(now);
}

void QTransferTask::clearFileList() {
    for (QObject* item : std::as_const(fileList_))
        item->deleteLater();
    fileList_.clear();
    emit fileListModelChanged();
}

void QTransferTask::callback(const TaskReport& report) {
    QMoravelTask::callback(report);

    // An error report just stores its details. A later error overwrites them, and the interface is
    // told of them by finished.
    if (report.kind == Kind::Error) {
        failure_ = QString::fromStdString(report.codeName);
        listedFiles_ = report.fileCount;
        maxFiles_ = report.maxFiles;
    }
    if (!report.refusedNames.empty()) {
        refusedNames_.clear();
        for (const std::wstring& name : report.refusedNames)
            refusedNames_.append(QString::fromStdWString(name));
    }
    // Every pass of a transfer begins with a state request; after the first, it follows a pause.
    if (report.code == Code::PREPARING_REQUEST_MODE && totalCount_ > 0) {
        // The list report sets pass_ to 1, so the next state request makes it 2. A request that
        // comes before any list has totalCount_ at 0 and is not counted.
        ++pass_;
        emit passChanged();
    }
    // Handled ahead of the branches below, so the pause takes effect even if the report names no
    // file.
    if (report.code == Code::TRANSFERRING_PAUSE)
        setPaused(true);

    if (report.code == Code::PREPARING_UPDATED_FILE_LIST && report.hasFileList) {
        clearFileList();
        setState(QStringLiteral("transfer"));
        count_ = 0;
        totalCount_ = uint(report.files.size());
        sent_ = 0;
        size_ = 0;
        // The byte counts start over together with the list, since totalSize_ is summed afresh
        // from the new files.
        finishedBytes_ = 0;
        currentCounted_ = false;
        totalSize_ = 0;
        pass_ = 1;
        paused_ = false;
        emit passChanged();
        for (const FileSnapshot& file : report.files) {
            totalSize_ += file.size;
            fileList_.append(new TransferFileItem(QString::fromStdWString(file.localPath),
                                                  QString::fromStdWString(file.name), file.size));
        }
        emit fileListModelChanged();
        follow(report);
        emit transferStarted();
        emit progressChanged();
        return;
    }

    if (report.kind == Kind::Transferring && report.file) {
        const FileSnapshot& file = *report.file;
        if (report.code == Code::TRANSFERRING_START_NEW_FILE) {
            // Only a new file counts. TRANSFERRING_RESUME continues a file already counted, so
            // count_ does not grow after a pause.
            ++count_;
            size_ = file.size;
            filename_ = QString::fromStdWString(file.name);
            currentCounted_ = false;
            emit filenameChanged();
        } else if (report.code == Code::TRANSFERRING_END_FILE && !currentCounted_) {
            // Each finished file is counted once, so the total ends at 100 and never passes it.
            finishedBytes_ += size_;
            // Set once size_ is added, so a repeated end report for the same file adds nothing;
            // the next file's start clears it.
            currentCounted_ = true;
        }
        sent_ = file.sent;
        // Any other report on a file shows that bytes move again, which ends the pause.
        if (report.code != Code::TRANSFERRING_PAUSE && report.code != Code::TRANSFERRING_END_FILE)
            setPaused(false);
        follow(report);
        emit progressChanged();
        return;
    }

    if (report.kind == Kind::Finished) {
        setPaused(false);
        speed_ = 0;
        // The result is set before the state: the views record the transfer in the history as
        // the state changes, and must read this transfer's result, not the one before.
        if (report.code == Code::FINISHED_SUCCESS) {
            finishedResult_ = QStringLiteral("Done");
            setState(QStringLiteral("done"));
        } else if (report.code == Code::FINISHED_CANCEL) {
            // A cancel before the file list arrived leaves state and result as they were, but
            // finished is still emitted below.
            if (state() == QLatin1String("transfer")) {
                finishedResult_ = QStringLiteral("Cancel");
                setState(QStringLiteral("cancel"));
            }
        } else if (report.code == Code::FINISHED_ERROR) {
            // "wrong_key" says more than "error", so the general failure must not replace it.
            if (state() != QLatin1String("wrong_key")) {
                finishedResult_ = QStringLiteral("Failed");
                setState(QStringLiteral("error"));
            }
        }
        finishedTime_ = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::LongFormat);
        emit finished();
    }
}
