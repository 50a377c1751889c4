#include "task/StateNames.h"

// The task classes define their own codes; only their constants are read here.
#include "account/RegisterUserTask.h"
#include "engine/DownloadTask.h"
#include "engine/UploadTask.h"
#include "keys/DeleteKeyTask.h"
#include "keys/PushKeyTask.h"
#include "mydevice/GetFileListTask.h"
#include "version/UpdateDeviceTask.h"

namespace Moravel {

const char* findStateName(std::span<const StateName> table, int code) {
    for (const StateName& entry : table)
        if (entry.code == code)
            return entry.name;
    return nullptr;
}

namespace {

// Each entry names a constant once: its value and its name come from it.
constexpr StateName named(int code, const char* name) {
    return StateName{code, name};
}
#define STATE(scope, constant) named(scope::constant, #constant)

constexpr StateName baseTaskNames[] = {
    STATE(Code, FINISHED),
    STATE(Code, ERROR),
    STATE(Code, FINISHED_SUCCESS),
    STATE(Code, FINISHED_CANCEL),
    STATE(Code, FINISHED_ERROR),
    STATE(Code, ERROR_SERVER_WRONG_PROTOCOL),
    STATE(Code, ERROR_SERVER_NETWORK),
};
constexpr StateName authBaseTaskNames[] = {
    STATE(Code, PREPARING),
    STATE(Code, ERROR_SERVER_AUTHENTICATAION),
    STATE(Code, PREPARING_UPDATED_DEVICE_ID),
    STATE(Code, PREPARING_UPDATED_AUTH_TOKEN),
};
constexpr StateName transferTaskNames[] = {
    STATE(Code, TRANSFERRING),
    STATE(Code, ERROR_FILE_NETWORK),
    STATE(Code, ERROR_FILE_WRONG_PROTOCOL),
    STATE(Code, PREPARING_REQUEST_KEY),
    STATE(Code, PREPARING_UPDATED_KEY),
    STATE(Code, PREPARING_REQUEST_MODE),
    STATE(Code, PREPARING_UPDATED_MODE),
    STATE(Code, PREPARING_UPDATED_FILE_LIST),
    STATE(Code, PREPARING_WAIT_NETWORK),
    STATE(Code, TRANSFERRING_ACTIVE),
    STATE(Code, TRANSFERRING_PASSIVE),
    STATE(Code, TRANSFERRING_SERVER),
    STATE(Code, TRANSFERRING_START_NEW_FILE),
    STATE(Code, TRANSFERRING_END_FILE),
    STATE(Code, TRANSFERRING_RESUME),
    STATE(Code, TRANSFERRING_PAUSE),
};
constexpr StateName uploadTaskNames[] = {
    STATE(UploadTask, ERROR_NO_REQUEST),
    STATE(UploadTask, ERROR_NO_EXIST_FILE),
};
constexpr StateName downloadTaskNames[] = {
    STATE(DownloadTask, ERROR_NO_EXIST_KEY),
    STATE(DownloadTask, ERROR_FILE_NO_DOWNLOAD_PATH),
    STATE(DownloadTask, ERROR_FILE_NO_DISK_SPACE),
};
constexpr StateName getFileListTaskNames[] = {
    STATE(GetFileListTask, ERROR_WRONG_FILE_LIST),
};
constexpr StateName pushKeyTaskNames[] = {
    STATE(PushKeyTask, ERROR_SEND_KEY_FAILED),
};
constexpr StateName deleteKeyTaskNames[] = {
    STATE(DeleteKeyTask, ERROR_NO_EXIST_KEY),
};
constexpr StateName registerUserTaskNames[] = {
    STATE(RegisterUserTask, ERROR_EXIST_USER_ID),
    STATE(RegisterUserTask, ERROR_EXIST_USER_EMAIL),
    STATE(RegisterUserTask, ERROR_INVALID_USER_ID),
    STATE(RegisterUserTask, ERROR_INVALID_USER_PASSWORD),
};
constexpr StateName updateDeviceTaskNames[] = {
    STATE(UpdateDeviceTask, ERROR_NEED_UPDATE),
};

#undef STATE

} // namespace

namespace StateNames {
const std::span<const StateName> baseTask = baseTaskNames;
const std::span<const StateName> authBaseTask = authBaseTaskNames;
const std::span<const StateName> transferTask = transferTaskNames;
const std::span<const StateName> uploadTask = uploadTaskNames;
const std::span<const StateName> downloadTask = downloadTaskNames;
const std::span<const StateName> getFileListTask = getFileListTaskNames;
const std::span<const StateName> pushKeyTask = pushKeyTaskNames;
const std::span<const StateName> deleteKeyTask = deleteKeyTaskNames;
const std::span<const StateName> registerUserTask = registerUserTaskNames;
const std::span<const StateName> updateDeviceTask = updateDeviceTaskNames;
} // namespace StateNames

} // namespace Moravel
