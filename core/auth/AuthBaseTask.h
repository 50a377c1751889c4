// Base of every concrete task: before the task's own request it makes sure the
// device is registered and a token is held, renews the token once on 401, and
// keeps the service's record of the device current.
#pragma once

#include "auth/AuthTokenValue.h"
#include "task/BaseTask.h"

#include <memory>

namespace Moravel {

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

    AuthTokenValue* authToken() const { return token_; }
    // The last "device/update" reply of this task; null before the first.
    const Json::Value* deviceReply() const { return deviceReply_.get(); }

private:
    int authenticate(const char* endpoint, const Json::Value& body);
    void describeDevice(Json::Value& request);

    AuthTokenValue* token_;
    std::unique_ptr<Json::Value> deviceReply_;
    AuthTokenValue ownToken_;
};

} // namespace Moravel
