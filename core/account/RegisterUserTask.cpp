/*
 * Posts the new account's data and turns the answer into a status for the inherited run() or a
 * report with one of this task's own codes. A refusal inside a 200 reply is recognised by
 * comparing its text with a table.
 */
#include "account/RegisterUserTask.h"

#include "net/Json.h"

namespace Moravel {

namespace {
constexpr StateName stateNames[] = {
    STATE_NAME(RegisterUserTask, ERROR_EXIST_USER_ID),
    STATE_NAME(RegisterUserTask, ERROR_EXIST_USER_EMAIL),
    STATE_NAME(RegisterUserTask, ERROR_INVALID_USER_ID),
    STATE_NAME(RegisterUserTask, ERROR_INVALID_USER_PASSWORD),
};
} // namespace

namespace {
struct RefusalCode {
    const char* error;
    int code;
};
constexpr RefusalCode refusals[] = {
    {"exist_user_id", RegisterUserTask::ERROR_EXIST_USER_ID},
    {"exist_email", RegisterUserTask::ERROR_EXIST_USER_EMAIL},
    {"invalid_user_id", RegisterUserTask::ERROR_INVALID_USER_ID},
    {"invalid_password", RegisterUserTask::ERROR_INVALID_USER_PASSWORD},
};
} // namespace

RegisterUserTask::RegisterUserTask(const std::string& userId, const std::string& password,
                                   const std::wstring& userName)
    : userId(userId), password(password), userName(userName) {}

const char* RegisterUserTask::stateName(int code) {
    // This task's own codes are looked up first; others fall through to the names of the base
    // class.
    const char* name = findStateName(stateNames, code);
    return name ? name : AuthBaseTask::stateName(code);
}

int RegisterUserTask::request() {
    Json::Value body(Json::objectValue), reply;
    setString(body, "user_id", userId);
    setString(body, "password", password);
    setWString(body, "user_name", userName);
    const int status = post(makeUrl("user/register"), body, reply);
    if (status != 200)
        return status;
    const std::string error = getString(reply, "error", "");
    for (const RefusalCode& refusal : refusals)
        if (error == refusal.error) {
            report(Kind::Error, refusal.code);
            // The specific error is already reported. Returning 0 makes run() end as failed, and
            // because it is not 401 the token is not renewed and the registration is not posted
            // again.
            return 0;
        }
    return 200;
}

} // namespace Moravel
