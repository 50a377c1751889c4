/*
 * Posts the password and display name to user/update; the reply's content is dropped and only its
 * status goes back to run().
 */
#include "account/ChangeUserTask.h"

#include "net/Json.h"

namespace Moravel {

ChangeUserTask::ChangeUserTask(const std::string& password, const std::wstring& userName)
    : password(password), userName(userName) {}

int ChangeUserTask::request() {
    Json::Value body(Json::objectValue), reply;
    setString(body, "password", password);
    setWString(body, "user_name", userName);
    return post(makeUrl("user/update"), body, reply);
}

} // namespace Moravel
