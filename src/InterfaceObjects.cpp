/*
 * Registers the interface's singletons for QML and gives start-up code its way to the shared
 * update and upload objects. Registration stores a factory per name, and the engine runs it when
 * QML first uses that name, so registerSingletons() must come before loading QML that needs them.
 */
#include "InterfaceObjects.h"

#include "QDownloadTask.h"
#include "QFileIO.h"
#include "QLauncher.h"
#include "QMoravelSettings.h"
#include "QUploadTask.h"
#include "Tray.h"

#include "QCloseNearbyTask.h"
#include "QDeleteKeyTask.h"
#include "QGetDeviceListTask.h"
#include "QGetFileListTask.h"
#include "QPublishNearbyTask.h"
#include "QPushKeyTask.h"
#include "QSearchNearbyTask.h"
#include "QTaskManager.h"
#include "QUpdateDeviceTask.h"
#include "QUserTask.h"

#include <QQmlEngine>

namespace {

constexpr char module[] = "Moravel";

// "Own": a new parentless object each time the engine asks, which with one engine is once.
template <class T> QObject* ownObject(QQmlEngine*, QJSEngine*) {
    // The engine takes ownership of what a singleton factory returns, so it deletes this object
    // when it is destroyed itself.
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

// Runs on the object QML later sees as UpdateDeviceTask, so the interface can follow this very
// check.
void startVersionCheck() {
    QUpdateDeviceTask::instance()->start(false);
}

// A type that C++ also reaches through instance() must stay shared: as an own object, UploadTask
// in QML would miss what sendCommandLineFiles() starts.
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

// Later arguments are ignored, and an empty list sends nothing.
void sendCommandLineFiles(const QStringList& positionalArguments) {
    if (!positionalArguments.isEmpty()) {
        QUploadTask::instance()->sendFilesFromShell(positionalArguments.first().toStdWString());
    }
}

} // namespace InterfaceObjects
