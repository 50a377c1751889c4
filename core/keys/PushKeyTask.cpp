/*
 * Posts the target device for a key and accepts the answer only if it names a device that received
 * it.
 */
#include "keys/PushKeyTask.h"

#include "net/Json.h"

namespace Moravel {

namespace {
constexpr StateName stateNames[] = {
    STATE_NAME(PushKeyTask, ERROR_SEND_KEY_FAILED),
};
} // namespace

PushKeyTask::PushKeyTask(std::wstring key, std::string targetDeviceId)
    : key(std::move(key)), targetDeviceId(std::move(targetDeviceId)) {}

const char* PushKeyTask::stateName(int code) {
    const char* name = findStateName(stateNames, code);
    return name ? name : AuthBaseTask::stateName(code);
}

int PushKeyTask::request() {
    Json::Value body(Json::objectValue), reply;
    body["target_device_id"] = targetDeviceId;
    const int status = post(makeUrl("key/push", urlEscape(key)), body, reply);
    // A 200 without "received_device_id" means no delivery was confirmed; it is reported and
    // turned into 0, so the caller does not see a success.
    if (status == 200 && !(reply.isObject() && reply.isMember("received_device_id"))) {
        report(Kind::Error, ERROR_SEND_KEY_FAILED);
        return 0;
    }
    return status;
}

} // namespace Moravel
