/*
 * Asks another device for files by path, replacing a request that is still running, and records
 * the peer and target folder for the interface.
 */
#include "bridge/QDownloadReqTask.h"

#include "settings/QMoravelSettings.h"

#include "mydevice/DownloadReqTask.h"

#include <QStringList>

void QDownloadReqTask::start(const QString& deviceId, const QString& deviceName, const QString& profileName,
                             const QString& osType, const QStringList& filePaths) {
    // The forced reset applies the old task's last reports before the folder and peer below
    // change.
    if (!resetTask(true))
        return;
    attachToken(false);
    targetPath_ = QMoravelSettings::instance()->myDirectoryPath();
    setPeer(deviceId, deviceName, profileName, osType);
    emit peerDeviceChanged();
    std::vector<std::wstring> paths;
    for (const QString& path : filePaths)
        paths.push_back(path.toStdWString());
    startTask(std::make_unique<Moravel::DownloadReqTask>(deviceId.toStdString(), paths,
                                                         targetPath_.toStdWString()));
}
