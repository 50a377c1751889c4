/*
 * Keeps the result of a nearby search as PeerDevice objects for the interface. Once the base class
 * accepts a new search, start empties the list. callback then fills it from the report of a
 * successful end, and the row getters read from it.
 */
#include "bridge/QSearchNearbyTask.h"

#include "bridge/PeerDevice.h"

#include "nearby/SearchNearbyTask.h"
#include "task/StateNames.h"
#include "task/TaskReport.h"

QSearchNearbyTask::~QSearchNearbyTask() {
    qDeleteAll(peerDevices_);
}

void QSearchNearbyTask::start() {
    // A start refused because a search still runs leaves that search's list alone.
    if (!resetTask(false))
        return;
    clearPeerDevices();
    attachToken(false);
    startTask(std::make_unique<Moravel::SearchNearbyTask>(std::vector<std::string>()));
}

QString QSearchNearbyTask::getProfileName(int row) const {
    // A row outside the list, such as -1 or one from before a clear, gives an empty string.
    if (row < 0 || row >= peerDevices_.size())
        return {};
    return static_cast<PeerDevice*>(peerDevices_[row])->profileName();
}

QString QSearchNearbyTask::getDeviceId(int row) const {
    if (row < 0 || row >= peerDevices_.size())
        return {};
    return static_cast<PeerDevice*>(peerDevices_[row])->deviceId();
}

void QSearchNearbyTask::clearPeerDevices() {
    // deleteLater keeps the objects alive until the event loop runs again, so views can drop them
    // on the signal below.
    for (QObject* item : std::as_const(peerDevices_))
        item->deleteLater();
    peerDevices_.clear();
    emit peerDeviceModelChanged();
}

void QSearchNearbyTask::callback(const Moravel::TaskReport& report) {
    QMoravelTask::callback(report);
    if (report.code != Moravel::Code::FINISHED_SUCCESS)
        return;
    // This appends without clearing, so it relies on start having emptied the list.
    for (const Moravel::DeviceRecord& record : report.devices)
        peerDevices_.append(new PeerDevice(record));
    emit peerDeviceModelChanged();
}
