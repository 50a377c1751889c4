// State codes and their names. A code is kind * 256 + detail. Each task class
// answers the names it introduces and passes other codes to its base class;
// the per-family tables live here so every class that joins later extends the
// same place.
#pragma once

#include <span>

namespace Moravel {

namespace Kind {
constexpr int Finished = 1;
constexpr int Error = 2;
constexpr int Preparing = 10;
constexpr int Transferring = 100;
} // namespace Kind

namespace Code {
constexpr int FINISHED = 1;
constexpr int ERROR = 2;
constexpr int FINISHED_SUCCESS = 257;
constexpr int FINISHED_CANCEL = 258;
constexpr int FINISHED_ERROR = 259;
constexpr int ERROR_SERVER_WRONG_PROTOCOL = 513;
constexpr int ERROR_SERVER_NETWORK = 514;

constexpr int PREPARING = 10;
constexpr int ERROR_SERVER_AUTHENTICATAION = 517;
constexpr int PREPARING_UPDATED_DEVICE_ID = 2561;
constexpr int PREPARING_UPDATED_AUTH_TOKEN = 2562;

constexpr int TRANSFERRING = 100;
constexpr int ERROR_FILE_NETWORK = 522;
constexpr int ERROR_FILE_WRONG_PROTOCOL = 523;
constexpr int PREPARING_REQUEST_KEY = 2570;
constexpr int PREPARING_UPDATED_KEY = 2571;
constexpr int PREPARING_REQUEST_MODE = 2572;
constexpr int PREPARING_UPDATED_MODE = 2573;
constexpr int PREPARING_UPDATED_FILE_LIST = 2574;
constexpr int PREPARING_WAIT_NETWORK = 2575;
constexpr int TRANSFERRING_ACTIVE = 25601;
constexpr int TRANSFERRING_PASSIVE = 25602;
constexpr int TRANSFERRING_SERVER = 25603;
constexpr int TRANSFERRING_START_NEW_FILE = 25604;
constexpr int TRANSFERRING_END_FILE = 25605;
constexpr int TRANSFERRING_RESUME = 25606;
constexpr int TRANSFERRING_PAUSE = 25607;

// Task-specific codes (522 and up) are named by the task classes that report them.
} // namespace Code

struct StateName {
    int code;
    const char* name;
};

// The name of `code` in `table`, or nullptr when the table does not name it.
const char* findStateName(std::span<const StateName> table, int code);

namespace StateNames {
extern const std::span<const StateName> baseTask;
extern const std::span<const StateName> authBaseTask;
extern const std::span<const StateName> transferTask;
extern const std::span<const StateName> uploadTask;   // also UploadReqTask, UploadResTask
extern const std::span<const StateName> downloadTask; // also DownloadReqTask, DownloadResTask
extern const std::span<const StateName> getFileListTask;
extern const std::span<const StateName> pushKeyTask;
extern const std::span<const StateName> deleteKeyTask;
extern const std::span<const StateName> registerUserTask;
extern const std::span<const StateName> updateDeviceTask;
} // namespace StateNames

} // namespace Moravel
