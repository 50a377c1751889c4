#include "account/LoginUserTask.h"

namespace Moravel {

bool LoginUserTask::run() {
    if (!authToken()->accessToken.empty()) {
        const int status = logout();
        // A token the service refuses has no session left to end. Any other
        // failure leaves the old session open and its token in the record: the
        // sign-in has not happened and must not be reported as if it had.
        if (status == 401) {
            std::lock_guard lock(authToken()->lock);
            authToken()->accessToken.clear();
        } else if (status != 200) {
            if (!isCancelled())
                reportFailedStatus(status);
            return false;
        }
    }
    return AuthBaseTask::run();
}

} // namespace Moravel
