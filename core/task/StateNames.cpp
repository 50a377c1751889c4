#include "task/StateNames.h"

namespace Moravel {

const char* findStateName(std::span<const StateName> table, int code) {
    for (const StateName& entry : table)
        if (entry.code == code)
            return entry.name;
    return nullptr;
}

namespace {
constexpr StateName baseTaskNames[] = {
    {1, "FINISHED"},
    {2, "ERROR"},
    {257, "FINISHED_SUCCESS"},
    {258, "FINISHED_CANCEL"},
    {259, "FINISHED_ERROR"},
    {513, "ERROR_SERVER_WRONG_PROTOCOL"},
    {514, "ERROR_SERVER_NETWORK"},
};
constexpr StateName authBaseTaskNames[] = {
    {10, "PREPARING"},
    {517, "ERROR_SERVER_AUTHENTICATAION"},
    {2561, "PREPARING_UPDATED_DEVICE_ID"},
    {2562, "PREPARING_UPDATED_AUTH_TOKEN"},
};
constexpr StateName transferTaskNames[] = {
    {100, "TRANSFERRING"},
    {522, "ERROR_FILE_NETWORK"},
    {523, "ERROR_FILE_WRONG_PROTOCOL"},
    {2570, "PREPARING_REQUEST_KEY"},
    {2571, "PREPARING_UPDATED_KEY"},
    {2572, "PREPARING_REQUEST_MODE"},
    {2573, "PREPARING_UPDATED_MODE"},
    {2574, "PREPARING_UPDATED_FILE_LIST"},
    {2575, "PREPARING_WAIT_NETWORK"},
    {25601, "TRANSFERRING_ACTIVE"},
    {25602, "TRANSFERRING_PASSIVE"},
    {25603, "TRANSFERRING_SERVER"},
    {25604, "TRANSFERRING_START_NEW_FILE"},
    {25605, "TRANSFERRING_END_FILE"},
    {25606, "TRANSFERRING_RESUME"},
    {25607, "TRANSFERRING_PAUSE"},
};
constexpr StateName uploadTaskNames[] = {
    {532, "ERROR_NO_REQUEST"},
    {533, "ERROR_NO_EXIST_FILE"},
};
constexpr StateName downloadTaskNames[] = {
    {532, "ERROR_NO_EXIST_KEY"},
    {533, "ERROR_FILE_NO_DOWNLOAD_PATH"},
    {534, "ERROR_FILE_NO_DISK_SPACE"},
};
constexpr StateName getFileListTaskNames[] = {
    {552, "ERROR_WRONG_FILE_LIST"},
};
constexpr StateName pushKeyTaskNames[] = {
    {522, "ERROR_SEND_KEY_FAILED"},
};
constexpr StateName deleteKeyTaskNames[] = {
    {522, "ERROR_NO_EXIST_KEY"},
};
constexpr StateName registerUserTaskNames[] = {
    {522, "ERROR_EXIST_USER_ID"},
    {523, "ERROR_EXIST_USER_EMAIL"},
    {524, "ERROR_INVALID_USER_ID"},
    {525, "ERROR_INVALID_USER_PASSWORD"},
};
constexpr StateName updateDeviceTaskNames[] = {
    {522, "ERROR_NEED_UPDATE"},
};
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
