// The one credential record shared by all tasks. The application fills the
// device and user credentials; the core writes deviceId, devicePassword and
// accessToken. `lock` is held for every check-and-renew sequence; the texts may
// also be read without it (see SharedText).
#pragma once

#include "net/SharedText.h"

#include <mutex>

namespace Moravel {

struct AuthTokenValue {
    SharedText deviceId;
    SharedText devicePassword;
    SharedText userId;
    SharedText userPassword;
    SharedText accessToken;
    std::mutex lock;
};

} // namespace Moravel
