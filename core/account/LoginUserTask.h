// Signs in or out: drops the token held, then runs the credential sequence
// with whatever user id and password the shared record holds (none: the
// device's own token). A sign-out or credential step that fails ends the run
// as an error; it never reports a sign-in that did not happen.
#pragma once

#include "auth/AuthBaseTask.h"

namespace Moravel {

class LoginUserTask : public AuthBaseTask {
public:
    LoginUserTask() = default;

protected:
    bool run() override;
    int request() override { return 200; }
};

} // namespace Moravel
