#include "account/LoginUserTask.h"

namespace Moravel {

bool LoginUserTask::run() {
    // A failed logout leaves the old token, and the sequence below is then skipped.
    if (!authToken()->accessToken.empty())
        logout();
    return AuthBaseTask::run();
}

} // namespace Moravel
