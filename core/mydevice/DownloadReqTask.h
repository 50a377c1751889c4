// Fetches paths of another device's shared folder: the service hands out a
// key for the request (mydevice/download), and once the other device has
// registered the files under it they are received into the destination.
#pragma once

#include "engine/DownloadTask.h"

namespace Moravel {

class DownloadReqTask : public DownloadTask {
public:
    DownloadReqTask(std::string targetDeviceId, std::vector<std::wstring> remotePaths,
                    std::wstring destination);

protected:
    int request() override;
    int requestKey() override;
    const char* eventCategory() override { return "recv_req"; }

    std::string targetDeviceId;
    std::vector<std::wstring> remotePaths;
};

} // namespace Moravel
