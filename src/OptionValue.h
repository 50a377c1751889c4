// The core's task options answered from the user's settings at the moment a
// task asks; safe to call from worker threads.
#pragma once

#include "task/BaseOptionValue.h"

class OptionValue : public Moravel::BaseOptionValue {
public:
    int directKeyTimeout() override;
    int asyncKeyTimeout() override;
    bool keepExistingFiles() override;
    bool preserveFileTime() override;
    std::wstring downloadPath() override;
    std::wstring myDirectoryPath() override;
    std::string region() override;
    std::string serverUrl() override;
    std::string pushId() override;
    std::wstring profileName() override;
};
