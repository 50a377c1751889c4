// Withdraws a key so that nobody can use it any more.
#pragma once

#include "auth/AuthBaseTask.h"

namespace Moravel {

class DeleteKeyTask : public AuthBaseTask {
public:
    static constexpr int ERROR_NO_EXIST_KEY = 522;

    explicit DeleteKeyTask(std::wstring key);
    const char* stateName(int code) override;

protected:
    int request() override;

    std::wstring key;
};

} // namespace Moravel
