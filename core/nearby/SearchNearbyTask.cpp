/*
 * Searches for nearby devices by posting the preferred ids with location and network objects, and
 * keeps the devices found for the result methods and the finished report.
 */
#include "nearby/SearchNearbyTask.h"

#include "info/LocationInfo.h"
#include "info/NetworkInfo.h"
#include "nearby/DeviceRecords.h"
#include "task/TaskReport.h"

namespace Moravel {

boost::any SearchNearbyTask::getResult(int key) {
    return key == ResultDevices ? boost::any(devices) : AuthBaseTask::getResult(key);
}

void SearchNearbyTask::describeReport(TaskReport& report, const void* data) {
    AuthBaseTask::describeReport(report, data);
    if (report.kind == Kind::Finished)
        report.devices = devices;
}

const void* SearchNearbyTask::getResultPtr(int key) {
    return key == ResultDevices ? &devices : AuthBaseTask::getResultPtr(key);
}

int SearchNearbyTask::request() {
    Json::Value body(Json::objectValue), reply;
    Json::Value& ids = body["prefer_ids"]; // stays null when there is no id
    for (const std::string& id : preferIds)
        ids.append(id);
    LocationInfo location;
    NetworkInfo network;
    const int status = post(makeUrl("device/nearby/search"), body, {&location, &network}, reply);
    // The flags are read only after readDeviceRecords has sized the list from the same array, so
    // index i means the same device in both. Without a "device" member the earlier list stays.
    if (status == 200 && readDeviceRecords(reply, devices)) {
        const Json::Value& list = reply["device"];
        for (size_t i = 0; i < devices.size(); ++i)
            devices[i].hasPushId = getBool(list[Json::ArrayIndex(i)], "has_pushid", false);
    }
    return status;
}

} // namespace Moravel
