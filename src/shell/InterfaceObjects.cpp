#include "shell/InterfaceObjects.h"

#include "bridge/QCloseNearbyTask.h"
#include "bridge/QDeleteKeyTask.h"
#include "bridge/QDownloadTask.h"
#include "bridge/QGetDeviceListTask.h"
#include "bridge/QGetFileListTask.h"
#include "bridge/QPublishNearbyTask.h"
#include "bridge/QPushKeyTask.h"
#include "bridge/QSearchNearbyTask.h"
#include "bridge/QTaskManager.h"
#include "bridge/QUpdateDeviceTask.h"
#include "bridge/QUploadTask.h"
#include "bridge/QUserTask.h"
#include "settings/QMoravelSettings.h"
#include "shell/HandOff.h"
#include "shell/QFileIO.h"
#include "shell/QLauncher.h"
#include "shell/Tray.h"

#include <QDir>
#include <QQmlEngine>

namespace {

constexpr char module[] = "Moravel";

// "Own": a new parentless object each time the engine asks, which with one engine is once.
template <class T> QObject* ownObject(QQmlEngine*, QJSEngine*) {
    return new T();
}

// "Shared": the one object the rest of the program uses too; the engine must never delete it.
template <class T> QObject* sharedObject(QQmlEngine*, QJSEngine*) {
    QObject* object = T::instance();
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

template <class T> void registerOwn(const char* name) {
    qmlRegisterSingletonType<T>(module, 1, 0, name, ownObject<T>);
}

template <class T> void registerShared(const char* name) {
    qmlRegisterSingletonType<T>(module, 1, 0, name, sharedObject<T>);
}

} // namespace

namespace InterfaceObjects {

void startVersionCheck() {
    QUpdateDeviceTask::instance()->start(false);
}

void registerSingletons() {
    registerOwn<QFileIO>("FileIO");
    registerOwn<QLauncher>("Launcher");
    registerShared<QMoravelSettings>("Settings");
    registerShared<QUpdateDeviceTask>("UpdateDeviceTask");
    registerShared<QUploadTask>("UploadTask");
    registerOwn<QDownloadTask>("DownloadTask");
    registerOwn<QSearchNearbyTask>("SearchNearbyTask");
    registerOwn<QPushKeyTask>("PushKeyTask");
    registerOwn<QPublishNearbyTask>("PublishNearbyTask");
    registerOwn<QCloseNearbyTask>("CloseNearbyTask");
    registerOwn<QDeleteKeyTask>("DeleteKeyTask");
    registerOwn<QUserTask>("UserTask");
    registerOwn<QGetDeviceListTask>("GetDeviceListTask");
    registerOwn<QGetFileListTask>("GetFileListTask");
    registerOwn<QTaskManager>("TaskMgr");
    registerShared<QSystemTrayWindow>("SystemTray");
}

void ensureSendBridge() {
    QUploadTask::instance();
}

void stopSharedTasks() {
    QUploadTask::instance()->stop();
    QUpdateDeviceTask::instance()->stop();
}

void sendCommandLineFiles(const QStringList& positionalArguments) {
    if (positionalArguments.isEmpty())
        return;
    // Every path given is offered, relative ones taken from the folder the program was started in
    // (the hand-off's reader resolves nothing against its own working folder).
    QStringList paths;
    for (const QString& path : positionalArguments)
        paths << QDir::current().absoluteFilePath(path);
    QUploadTask::instance()->sendFilesFromShell(trivane::HandOff::joinPaths(paths).toStdWString());
}

} // namespace InterfaceObjects
