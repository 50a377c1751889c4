// Changes the signed-in user's password or display name. The caller keeps a
// changed password itself once the task has succeeded.
#pragma once

#include "auth/AuthBaseTask.h"

namespace Moravel {

class ChangeUserTask : public AuthBaseTask {
public:
    ChangeUserTask(const std::string& password, const std::wstring& userName);

protected:
    int request() override;

    std::string password;
    std::wstring userName;
};

} // namespace Moravel
