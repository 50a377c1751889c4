/*
 * Posts an empty JSON object with the escaped key in the URL, and returns the status unchanged
 * after reporting a 404 as an unknown key.
 */
#include "keys/DeleteKeyTask.h"

#include "net/Json.h"

namespace Moravel {

namespace {
constexpr StateName stateNames[] = {
    STATE_NAME(DeleteKeyTask, ERROR_NO_EXIST_KEY),
};
} // namespace

DeleteKeyTask::DeleteKeyTask(std::wstring key) : key(std::move(key)) {}

const char* DeleteKeyTask::stateName(int code) {
    // The own table goes first: 522 means something else in other tasks.
    const char* name = findStateName(stateNames, code);
    return name ? name : AuthBaseTask::stateName(code);
}

int DeleteKeyTask::request() {
    Json::Value reply;
    const int status = post(makeUrl("key/delete", urlEscape(key)), Json::Value(Json::objectValue), reply);
    if (status == 404)
        report(Kind::Error, ERROR_NO_EXIST_KEY);
    return status;
}

} // namespace Moravel
