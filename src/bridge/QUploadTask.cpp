/*
 * Collects paths from the window, the shell or the last send and passes them all through
 * sendFileList. That method resets what the last send showed and starts the core task. The key,
 * link and expiry arrive later through callback, after the base class has handled the report.
 */
#include "bridge/QUploadTask.h"

#include "shell/HandOff.h"

#include "engine/UploadTask.h"
#include "task/StateNames.h"
#include "task/TaskReport.h"

#include <QCoreApplication>
#include <QThread>

namespace {
// Shown in place of a key until callback receives the real one.
const QString noKey = QStringLiteral("??????");
}

QUploadTask::QUploadTask(QObject* parent) : QTransferTask(parent), key_(noKey) {}

QUploadTask* QUploadTask::instance() {
    static QUploadTask* task = new QUploadTask();
    return task;
}

void QUploadTask::setLinkShortUrl(const QString& url) {
    linkShortUrl_ = url;
    emit linkShortUrlChanged();
}

void QUploadTask::setUpload(bool upload) {
    upload_ = upload;
    emit uploadChanged();
}

void QUploadTask::setSecure(bool secure) {
    secure_ = secure;
    emit secureChanged();
}

void QUploadTask::start(const QList<QObject*>& data, bool force) {
    std::vector<std::wstring> paths;
    paths.reserve(data.size());
    // A null item becomes an empty path instead of being skipped, so a list of nulls still counts
    // as non-empty in sendFileList.
    for (QObject* item : data)
        paths.push_back(item ? item->property("path").toString().toStdWString() : std::wstring());
    sendFileList(paths, force);
}

void QUploadTask::sendFilesFromShell(const std::wstring& input) {
    std::vector<std::wstring> paths;
    for (const QString& path : trivane::HandOff::splitPaths(QString::fromStdWString(input)))
        paths.push_back(path.toStdWString());
    sendFileList(paths, false);
}

bool QUploadTask::isSending() const {
    return task() && task()->isRunning();
}

void QUploadTask::restart() {
    // A copy, because sendFileList assigns to lastPaths_ while it still reads its argument.
    const std::vector<std::wstring> paths = lastPaths_;
    sendFileList(paths, true);
}

void QUploadTask::sendFileList(const std::vector<std::wstring>& paths, bool force) {
    // Checked before resetTask, so an empty list cannot disturb a running send.
    if (paths.empty())
        return;
    if (!resetTask(force))
        return;
    // Stored after the reset is accepted, so a refused send does not change what restart repeats.
    lastPaths_ = paths;
    attachToken(false);
    resetProgress();
    // Nothing of the send before may show as this one's: its key, link or expiry.
    key_ = noKey;
    emit keyChanged();
    linkUrl_.clear();
    emit linkUrlChanged();
    setLinkShortUrl(QString());
    expirationTime_ = 0;
    emit expirationTimeChanged();
    // upload_ and secure_ are read at this point; a changed mode reaches the core through a new
    // start, as restart makes.
    startTask(std::make_unique<Moravel::UploadTask>(paths, upload_, secure_));
    if (!upload_)
        setState(QStringLiteral("wait"));
}

void QUploadTask::callback(const Moravel::TaskReport& report) {
    QTransferTask::callback(report);
    // All three values are set before the first signal, so a handler of keyChanged also reads the
    // matching link and expiry.
    if (report.code == Moravel::Code::PREPARING_UPDATED_KEY) {
        key_ = QString::fromStdWString(report.key);
        expirationTime_ = int(report.expires);
        linkUrl_ = QString::fromLatin1(report.link.c_str());
        emit keyChanged();
        emit linkUrlChanged();
        emit expirationTimeChanged();
    }
}
