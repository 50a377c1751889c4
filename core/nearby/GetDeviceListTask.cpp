/*
 * Fetches the account's devices into one list, which is then available as a copy, by address or as
 * part of the finished report.
 */
#include "nearby/GetDeviceListTask.h"

#include "nearby/DeviceRecords.h"
#include "task/TaskReport.h"

namespace Moravel {

boost::any GetDeviceListTask::getResult(int key) {
    return key == ResultDevices ? boost::any(devices) : AuthBaseTask::getResult(key);
}

void GetDeviceListTask::describeReport(TaskReport& report, const void* data) {
    AuthBaseTask::describeReport(report, data);
    if (report.kind == Kind::Finished)
        report.devices = devices;
}

const void* GetDeviceListTask::getResultPtr(int key) {
    return key == ResultDevices ? &devices : AuthBaseTask::getResultPtr(key);
}

int GetDeviceListTask::request() {
    Json::Value reply;
    const int status = post(makeUrl("user/device/list"), Json::Value(Json::objectValue), reply);
    // A 200 reply without a "device" member leaves the list as it was.
    if (status == 200)
        readDeviceRecords(reply, devices);
    return status;
}

} // namespace Moravel
