/*
 * Runs a task's own request behind a sign-in sequence. When the token record holds no access
 * token, the sequence registers the device if needed, signs in the device and then the user if one
 * is set, and sends the device's description. The own request follows with the record unlocked; a
 * 401 clears the token and repeats sequence and request once. The steps pass ids and tokens to
 * each other through the record, which a caller may share between tasks.
 */
#include "auth/AuthBaseTask.h"

#include "info/BaseInfo.h"
#include "info/DeviceInfo.h"
#include "net/Json.h"
#include "task/TaskReport.h"

namespace Moravel {

namespace {
constexpr StateName authBaseTaskNames[] = {
    STATE_NAME(Code, PREPARING),
    STATE_NAME(Code, ERROR_SERVER_AUTHENTICATAION),
    STATE_NAME(Code, PREPARING_UPDATED_DEVICE_ID),
    STATE_NAME(Code, PREPARING_UPDATED_AUTH_TOKEN),
};
} // namespace

namespace StateNames {
const std::span<const StateName> authBaseTask = authBaseTaskNames;
} // namespace StateNames

AuthBaseTask::AuthBaseTask() : token_(&ownToken_) {
    serverInfo().auth = &ownToken_;
}

AuthBaseTask::~AuthBaseTask() = default;

void AuthBaseTask::setAuthToken(AuthTokenValue* token) {
    // Null returns the task to its own record. token_ and serverInfo().auth must change together,
    // so that both name the same record.
    token_ = token ? token : &ownToken_;
    serverInfo().auth = token_;
}

void AuthBaseTask::describeReport(TaskReport& report, const void* data) {
    BaseTask::describeReport(report, data);
    // The access token of PREPARING_UPDATED_AUTH_TOKEN stays out of reports.
    if (report.code == Code::PREPARING_UPDATED_DEVICE_ID && data)
        report.deviceId = *static_cast<const std::string*>(data);
}

const char* AuthBaseTask::stateName(int code) {
    const char* name = findStateName(StateNames::authBaseTask, code);
    return name ? name : BaseTask::stateName(code);
}

bool AuthBaseTask::run() {
    int status = 0;
    bool usable = true;
    {
        // Held for the whole sequence: another task that shares the record and takes this lock
        // waits, then finds the token instead of registering a second device.
        std::lock_guard lock(token_->lock);
        if (token_->accessToken.empty()) {
            status = ensureCredentials();
            // After a failed sequence the own request runs only when the last step,
            // the device update, was all that failed.
            usable = status == 200 || tokenObtained_;
        }
    }
    if (usable && !token_->accessToken.empty()) {
        status = request();
        if (status == 401 && !isCancelled()) {
            {
                std::lock_guard lock(token_->lock);
                token_->accessToken.clear();
                status = ensureCredentials();
            }
            // Stricter than the first pass: after a renewal, even a failed device update keeps the
            // request from being repeated.
            if (status == 200)
                status = request();
        }
    }
    // A cancelled run ends without an error report.
    if (isCancelled())
        return status == 200;
    reportFailedStatus(status);
    return status == 200;
}

void AuthBaseTask::reportFailedStatus(int status) {
    if (status == 401)
        report(Kind::Error, Code::ERROR_SERVER_AUTHENTICATAION);
    else
        BaseTask::reportFailedStatus(status);
}

int AuthBaseTask::ensureCredentials() {
    tokenObtained_ = false;
    int status = 0;
    bool registered = !token_->deviceId.empty() && !token_->devicePassword.empty();
    if (registered) {
        status = authDevice();
        // Only a 401 means the stored device id and password are refused and a new device is
        // needed. With any other failure, say 500, registered stays true and the check below
        // returns, so the stored identity is kept.
        registered = status != 401;
    }
    if (!registered) {
        status = createDevice();
        if (status != 200)
            return status;
        status = authDevice();
    }
    if (status != 200)
        return status;
    if (!token_->userId.empty() && !token_->userPassword.empty()) {
        status = authUser();
        if (status != 200) {
            // The device token that carried the sign-in is not the user's session:
            // the record must not hold it under the user's id.
            token_->accessToken.clear();
            return status;
        }
    }
    // From here a usable token is held. If the update below returns 500, the caller gets 500, yet
    // the first pass in run() still makes its own request.
    tokenObtained_ = true;
    return updateDevice();
}

// Creating and updating a device both build their body here, so the service gets the same fields
// from either.
void AuthBaseTask::describeDevice(Json::Value& request) {
    setString(request, "profile_name", toUtf8(options()->profileName()));
    setString(request, "push_id", options()->pushId());
    DeviceInfo device;
    device.fill(request);
}

int AuthBaseTask::createDevice() {
    Json::Value body(Json::objectValue), reply;
    describeDevice(body);
    const int status = post(makeUrl("device/create"), body, reply);
    if (status != 200)
        return status;
    const std::string id = getString(reply, "device_id", "");
    const std::string password = getString(reply, "password", "");
    // A 200 that lacks either value counts as a failure, and the record keeps what it had.
    if (id.empty() || password.empty())
        return 0;
    token_->deviceId = id;
    token_->devicePassword = password;
    // The report gets a pointer to a local string, valid only during this call; describeReport()
    // reads the id through it.
    report(Kind::Preparing, Code::PREPARING_UPDATED_DEVICE_ID, &id);
    return 200;
}

// Shared by the device and user sign-in. A token in the reply replaces the one held, so after
// authUser() the user's token stands in place of the device's. A 401 clears the token; other
// failures leave it.
int AuthBaseTask::authenticate(const char* endpoint, const Json::Value& body) {
    Json::Value reply;
    const int status = post(makeUrl(endpoint), body, reply);
    if (status == 200) {
        const std::string accessToken = getString(reply, "access_token", "");
        if (accessToken.empty())
            return 0;
        token_->accessToken = accessToken;
        report(Kind::Preparing, Code::PREPARING_UPDATED_AUTH_TOKEN, &accessToken);
        return 200;
    }
    if (status == 401)
        token_->accessToken.clear();
    return status;
}

int AuthBaseTask::authDevice() {
    return authenticate("auth/device", Json::Value(Json::objectValue));
}

int AuthBaseTask::authUser() {
    Json::Value body(Json::objectValue);
    setString(body, "user_id", token_->userId.get());
    setString(body, "password", token_->userPassword.get());
    return authenticate("auth/user", body);
}

int AuthBaseTask::updateDevice() {
    // Allocated on the first update and reused by later ones, so deviceReply() gives the latest
    // reply.
    if (!deviceReply_)
        deviceReply_ = std::make_unique<Json::Value>();
    Json::Value body(Json::objectValue);
    describeDevice(body);
    return post(makeUrl("device/update"), body, *deviceReply_);
}

int AuthBaseTask::logout() {
    Json::Value reply;
    const int status = post(makeUrl("auth/logout"), Json::Value(Json::objectValue), reply);
    // The token is dropped only once the service confirms; after any other status the caller still
    // holds it and decides.
    if (status == 200)
        token_->accessToken.clear();
    return status;
}

int AuthBaseTask::post(const std::string& url, Json::Value& body, std::initializer_list<BaseInfo*> infos,
                       Json::Value& reply) {
    for (BaseInfo* info : infos)
        if (info)
            info->fill(body);
    return post(url, body, reply);
}

} // namespace Moravel
