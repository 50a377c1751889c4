/*
 * Holds one bridge object per transfer and owns it from creation to removal. The start methods go
 * through add, so the list and its signal are handled in one place. Removal takes a bridge out of
 * the list and leaves its deletion to the event loop.
 */
#include "bridge/QTaskManager.h"

#include "bridge/QDownloadReqTask.h"
#include "bridge/QDownloadResTask.h"
#include "bridge/QUploadReqTask.h"
#include "bridge/QUploadResTask.h"

QTaskManager::QTaskManager(QObject* parent) : QObject(parent) {}

QTaskManager::~QTaskManager() {
    qDeleteAll(tasks_);
}

template <class T> T* QTaskManager::add() {
    auto* task = new T();
    // Prepending moves the existing rows down by one: the bridge at index 0 is at 1 afterwards, so
    // an index kept for close goes stale.
    tasks_.prepend(task);
    emit taskListModelChanged();
    return task;
}

void QTaskManager::startUploadReq(const QString& deviceId, const QString& deviceName,
                                  const QString& profileName, const QString& osType,
                                  const QStringList& filePaths, const QString& destPath) {
    add<QUploadReqTask>()->start(deviceId, deviceName, profileName, osType, filePaths, destPath);
}

void QTaskManager::startDownloadReq(const QString& deviceId, const QString& deviceName,
                                    const QString& profileName, const QString& osType,
                                    const QStringList& filePaths) {
    add<QDownloadReqTask>()->start(deviceId, deviceName, profileName, osType, filePaths);
}

void QTaskManager::startUploadRes(const QString& key) {
    add<QUploadResTask>()->start(key);
}

void QTaskManager::startDownloadRes(const QString& key) {
    add<QDownloadResTask>()->start(key);
}

void QTaskManager::close(int i) {
    if (i >= 0 && i < tasks_.size()) {
        auto* task = static_cast<QMoravelTask*>(tasks_.takeAt(i));
        task->cancel();
        task->deleteLater();
    }
    emit taskListModelChanged();
}

void QTaskManager::clear() {
    // There is no cancel call here as in close: a running task is stopped when its bridge is
    // destroyed.
    for (QObject* task : std::as_const(tasks_))
        task->deleteLater();
    tasks_.clear();
    emit taskListModelChanged();
}
