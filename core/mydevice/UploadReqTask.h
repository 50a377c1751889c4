// Sends chosen files to another of the user's devices, into a folder of its
// shared folder: the service hands out a key for the pair of devices
// (mydevice/upload), and the files are registered under it and sent.
#pragma once

#include "engine/UploadTask.h"

namespace Moravel {

class UploadReqTask : public UploadTask {
public:
    UploadReqTask(std::string targetDeviceId, std::vector<std::wstring> paths, std::wstring destDir);

protected:
    int request() override;
    const char* eventCategory() override { return "send_req"; }

    int prepareRequest();

    std::string targetDeviceId;
    std::wstring destDir;
};

} // namespace Moravel
