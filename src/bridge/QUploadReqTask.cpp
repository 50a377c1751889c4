/*
 * Starts an upload to a chosen device, keeping the target folder and the peer's details for
 * display.
 */
#include "bridge/QUploadReqTask.h"

#include "mydevice/UploadReqTask.h"

#include <QStringList>

void QUploadReqTask::start(const QString& deviceId, const QString& deviceName, const QString& profileName,
                           const QString& osType, const QStringList& filePaths, const QString& destPath) {
    // A refused start returns before targetPath_ and the peer change, so they still describe the
    // earlier transfer.
    if (!resetTask(true))
        return;
    attachToken(false);
    targetPath_ = destPath;
    setPeer(deviceId, deviceName, profileName, osType);
    std::vector<std::wstring> paths;
    for (const QString& path : filePaths)
        paths.push_back(path.toStdWString());
    startTask(
        std::make_unique<Moravel::UploadReqTask>(deviceId.toStdString(), paths, destPath.toStdWString()));
}
