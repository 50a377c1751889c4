/*
 * Fetches the devices and rebuilds the rows on success; any other report leaves the earlier rows
 * in place.
 */
#include "bridge/QGetDeviceListTask.h"

#include "bridge/PeerDevice.h"

#include "nearby/GetDeviceListTask.h"
#include "task/StateNames.h"
#include "task/TaskReport.h"

QGetDeviceListTask::~QGetDeviceListTask() {
    qDeleteAll(deviceItems_);
}

void QGetDeviceListTask::start() {
    if (!resetTask(false))
        return;
    attachToken(false);
    startTask(std::make_unique<Moravel::GetDeviceListTask>());
}

void QGetDeviceListTask::callback(const Moravel::TaskReport& report) {
    QMoravelTask::callback(report);
    if (report.code != Moravel::Code::FINISHED_SUCCESS)
        return;
    // Deletion waits for the event loop, and the emptied model is announced first, so views can
    // let go of the old rows.
    for (QObject* item : std::as_const(deviceItems_))
        item->deleteLater();
    deviceItems_.clear();
    emit deviceModelChanged();
    // The empty row comes first, so two devices give three rows.
    deviceItems_.append(new PeerDevice());
    for (const Moravel::DeviceRecord& record : report.devices)
        deviceItems_.append(new PeerDevice(record));
    emit deviceModelChanged();
}
