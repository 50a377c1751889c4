/*
 * Lists one remote folder at a time: start() empties the model and sets "loading", and the
 * finishing report fills it or ends in "done" or "error".
 */
#include "bridge/QGetFileListTask.h"

#include "bridge/FileItem.h"

#include "mydevice/GetFileListTask.h"
#include "task/StateNames.h"
#include "task/TaskReport.h"

QGetFileListTask::~QGetFileListTask() {
    qDeleteAll(folderItems_);
}

void QGetFileListTask::start(const QString& deviceId, const QString& path, bool cached) {
    // A forced reset always returns true, so there is no result to check. Rows that the old task's
    // last reports add here are cleared below.
    resetTask(true);
    attachToken(false);
    setState(QStringLiteral("loading"));
    for (QObject* item : std::as_const(folderItems_))
        item->deleteLater();
    folderItems_.clear();
    emit fileListModelChanged();
    // Kept for the callback, which needs it to tell the root from other folders.
    currentPath_ = path;
    // The last argument is the opposite of `cached`: the default false passes true.
    startTask(
        std::make_unique<Moravel::GetFileListTask>(deviceId.toStdString(), path.toStdWString(), !cached));
}

void QGetFileListTask::callback(const Moravel::TaskReport& report) {
    QMoravelTask::callback(report);
    if (report.kind != Moravel::Kind::Finished)
        return;
    switch (report.code) {
    case Moravel::Code::FINISHED_SUCCESS:
        // The root has no parent folder to go back to.
        if (currentPath_ != QStringLiteral("\\"))
            folderItems_.append(new FileItem(true, QStringLiteral("..."), 0, 0));
        for (const Moravel::ListingEntry& entry : report.entries)
            folderItems_.append(new FileItem(entry.isDirectory, QString::fromStdWString(entry.path),
                                             int(uint32_t(entry.size)), int(entry.time)));
        emit fileListModelChanged();
        setState(QStringLiteral("done"));
        break;
    // A cancelled listing also ends in "done", with the model still empty from start().
    case Moravel::Code::FINISHED_CANCEL:
        setState(QStringLiteral("done"));
        break;
    case Moravel::Code::FINISHED_ERROR:
        setState(QStringLiteral("error"));
        break;
    default:
        break;
    }
}
