// Creates an account. A refused registration still arrives as 200, with an
// "error" text that names the reason. Registering does not sign in.
#pragma once

#include "auth/AuthBaseTask.h"

namespace Moravel {

class RegisterUserTask : public AuthBaseTask {
public:
    static constexpr int ERROR_EXIST_USER_ID = 522;
    static constexpr int ERROR_EXIST_USER_EMAIL = 523;
    static constexpr int ERROR_INVALID_USER_ID = 524;
    static constexpr int ERROR_INVALID_USER_PASSWORD = 525;

    RegisterUserTask(const std::string& userId, const std::string& password, const std::wstring& userName);
    const char* stateName(int code) override;

protected:
    int request() override;

    std::string userId;
    std::string password;
    std::wstring userName;
};

} // namespace Moravel
