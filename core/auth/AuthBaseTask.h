// Base of every concrete task: before the task's own request it makes sure the
// device is registered and a token is held, renews the token once on 401, and
// keeps the service's record of the device current.
#pragma once

#include "net/AuthTokenValue.h"
#include "task/BaseTask.h"

#include <initializer_list>
#include <memory>

namespace Moravel {

class BaseInfo;

// The codes of the sign-in steps every service task runs first.
namespace Code {
constexpr int PREPARING = 10;
constexpr int ERROR_SERVER_AUTHENTICATAION = 517;
constexpr int PREPARING_UPDATED_DEVICE_ID = 2561;
constexpr int PREPARING_UPDATED_AUTH_TOKEN = 2562;
} // namespace Code

namespace StateNames {
extern const std::span<const StateName> authBaseTask;
} // namespace StateNames

class AuthBaseTask : public BaseTask {
public:
    AuthBaseTask();
    ~AuthBaseTask() override;

    void setAuthToken(AuthTokenValue* token) override;
    const char* stateName(int code) override;
    void describeReport(TaskReport& report, const void* data) override;

protected:
    bool run() override;
    // Adds ERROR_SERVER_AUTHENTICATAION for a 401.
    void reportFailedStatus(int status) override;

    // Each returns the status of its last request; called with the record locked
    // (except logout).
    int ensureCredentials();
    int createDevice();
    int authDevice();
    int authUser();
    int updateDevice();
    int logout();

    using BaseTask::post;
    // Adds the descriptions `infos` to `body`, then posts it.
    int post(const std::string& url, Json::Value& body, std::initializer_list<BaseInfo*> infos,
             Json::Value& reply);

    AuthTokenValue* authToken() const { return token_; }
    // The last "device/update" reply of this task; null before the first.
    const Json::Value* deviceReply() const { return deviceReply_.get(); }

private:
    int authenticate(const char* endpoint, const Json::Value& body);
    void describeDevice(Json::Value& request);

    AuthTokenValue* token_;
    // Set by ensureCredentials() once only "device/update" is left: a token that
    // lasts past a failure of that step alone may still serve the own request.
    bool tokenObtained_ = false;
    std::unique_ptr<Json::Value> deviceReply_;
    AuthTokenValue ownToken_;
};

} // namespace Moravel
