// State codes and their names. A code is kind * 256 + detail. The frame names
// the codes every task shares; each task family declares its own codes beside
// its class, with a table of their names in its source, and its stateName()
// answers from that table before passing other codes to its base class.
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
} // namespace Code

struct StateName {
    int code;
    const char* name;
};

// One entry of a table of names, its value and its name both taken from the
// constant: STATE_NAME(Code, FINISHED), STATE_NAME(UploadTask, ERROR_NO_REQUEST).
#define STATE_NAME(scope, constant)                                                                          \
    ::Moravel::StateName {                                                                                   \
        scope::constant, #constant                                                                           \
    }

// The name of `code` in `table`, or nullptr when the table does not name it.
const char* findStateName(std::span<const StateName> table, int code);

namespace StateNames {
// The names of the shared codes above.
extern const std::span<const StateName> baseTask;
} // namespace StateNames

} // namespace Moravel
