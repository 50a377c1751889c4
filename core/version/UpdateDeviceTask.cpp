/*
 * Reads the service's reply into two strings and a yes-or-no verdict. request() sets both strings
 * before it reports ERROR_NEED_UPDATE, so they can already be read when that report is handled.
 * Result keys and state codes not handled here go on to AuthBaseTask.
 */
#include "version/UpdateDeviceTask.h"

#include "net/Json.h"
#include "task/TaskReport.h"

namespace Moravel {

namespace {
constexpr StateName stateNames[] = {
    STATE_NAME(UpdateDeviceTask, ERROR_NEED_UPDATE),
};
} // namespace

const char* UpdateDeviceTask::stateName(int code) {
    const char* name = findStateName(stateNames, code);
    return name ? name : AuthBaseTask::stateName(code);
}

boost::any UpdateDeviceTask::getResult(int key) {
    if (key == ResultRequiredVersion)
        return requiredVersion;
    if (key == ResultUpdateMessage)
        return updateMessage;
    return AuthBaseTask::getResult(key);
}

void UpdateDeviceTask::describeReport(TaskReport& report, const void* data) {
    AuthBaseTask::describeReport(report, data);
    report.requiredVersion = requiredVersion;
    report.updateMessage = updateMessage;
}

// Points at the task's own std::string, so the pointer is good only while the task lives and the
// text changes when request() runs again.
const void* UpdateDeviceTask::getResultPtr(int key) {
    if (key == ResultRequiredVersion)
        return &requiredVersion;
    if (key == ResultUpdateMessage)
        return &updateMessage;
    return AuthBaseTask::getResultPtr(key);
}

int UpdateDeviceTask::request() {
    // The credential sequence ends with "device/update"; with a token already held
    // it did not run, and when it failed there is no answer to read: ask once here.
    if (!deviceReply() || deviceReply()->isNull()) {
        // On any other status both strings keep their earlier values.
        const int status = updateDevice();
        if (status != 200)
            return status;
    }
    const Json::Value& reply = *deviceReply();
    requiredVersion = getString(reply, "required_version", "");
    updateMessage = getString(reply, "update_message", "");
    // A reply without this field counts as no update needed and ends in 200.
    if (getBool(reply, "need_update", false)) {
        report(Kind::Error, ERROR_NEED_UPDATE);
        return 0;
    }
    return 200;
}

} // namespace Moravel
