/*
 * Finds the name of a state code by scanning a table in order, the first match winning, and
 * provides the table of shared codes.
 */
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
    STATE_NAME(Code, FINISHED),
    STATE_NAME(Code, ERROR),
    STATE_NAME(Code, FINISHED_SUCCESS),
    STATE_NAME(Code, FINISHED_CANCEL),
    STATE_NAME(Code, FINISHED_ERROR),
    STATE_NAME(Code, ERROR_SERVER_WRONG_PROTOCOL),
    STATE_NAME(Code, ERROR_SERVER_NETWORK),
};
} // namespace

namespace StateNames {
// The span only points at the array, which lives as long as the program.
const std::span<const StateName> baseTask = baseTaskNames;
} // namespace StateNames

} // namespace Moravel
