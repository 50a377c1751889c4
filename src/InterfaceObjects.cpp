#include "InterfaceObjects.h"

#include "QDownloadTask.h"
#include "QFileIO.h"
#include "QLauncher.h"
#include "QMoravelSettings.h"
#include "QUploadTask.h"
#include "Tray.h"

#include <QQmlEngine>

// Bridge objects still being written are left out of the module until their headers exist.
#if __has_include("QUpdateDeviceTask.h")
#include "QUpdateDeviceTask.h"
#endif
#if __has_include("QSearchNearbyTask.h")
#include "QSearchNearbyTask.h"
#endif
#if __has_include("QPushKeyTask.h")
#include "QPushKeyTask.h"
#endif
#if __has_include("QPublishNearbyTask.h")
#include "QPublishNearbyTask.h"
#endif
#if __has_include("QCloseNearbyTask.h")
#include "QCloseNearbyTask.h"
#endif
#if __has_include("QDeleteKeyTask.h")
#include "QDeleteKeyTask.h"
#endif
#if __has_include("QUserTask.h")
#include "QUserTask.h"
#endif
#if __has_include("QGetDeviceListTask.h")
#include "QGetDeviceListTask.h"
#endif
#if __has_include("QGetFileListTask.h")
#include "QGetFileListTask.h"
#endif
#if __has_include("QTaskManager.h")
#include "QTaskManager.h"
#endif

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
#if __has_include("QUpdateDeviceTask.h")
    QUpdateDeviceTask::instance()->start(false);
#endif
}

void registerSingletons() {
    registerOwn<QFileIO>("FileIO");
    registerOwn<QLauncher>("Launcher");
    registerShared<QMoravelSettings>("Settings");
#if __has_include("QUpdateDeviceTask.h")
    registerShared<QUpdateDeviceTask>("UpdateDeviceTask");
#endif
    registerShared<QUploadTask>("UploadTask");
    registerOwn<QDownloadTask>("DownloadTask");
#if __has_include("QSearchNearbyTask.h")
    registerOwn<QSearchNearbyTask>("SearchNearbyTask");
#endif
#if __has_include("QPushKeyTask.h")
    registerOwn<QPushKeyTask>("PushKeyTask");
#endif
#if __has_include("QPublishNearbyTask.h")
    registerOwn<QPublishNearbyTask>("PublishNearbyTask");
#endif
#if __has_include("QCloseNearbyTask.h")
    registerOwn<QCloseNearbyTask>("CloseNearbyTask");
#endif
#if __has_include("QDeleteKeyTask.h")
    registerOwn<QDeleteKeyTask>("DeleteKeyTask");
#endif
#if __has_include("QUserTask.h")
    registerOwn<QUserTask>("UserTask");
#endif
#if __has_include("QGetDeviceListTask.h")
    registerOwn<QGetDeviceListTask>("GetDeviceListTask");
#endif
#if __has_include("QGetFileListTask.h")
    registerOwn<QGetFileListTask>("GetFileListTask");
#endif
#if __has_include("QTaskManager.h")
    registerOwn<QTaskManager>("TaskMgr");
#endif
    registerShared<QSystemTrayWindow>("SystemTray");
}

void ensureSendBridge() {
    QUploadTask::instance();
}

void sendCommandLineFiles(const QStringList& positionalArguments) {
    if (!positionalArguments.isEmpty()) {
        QUploadTask::instance()->sendFilesFromShell(positionalArguments.first().toStdWString());
    }
}

} // namespace InterfaceObjects
