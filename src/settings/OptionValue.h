// The core's task options answered from the user's settings at the moment a
// task asks; safe to call from worker threads. The options read the settings,
// never the other way round.
#pragma once

#include "task/BaseOptionValue.h"

class OptionValue : public Moravel::BaseOptionValue {
public:
    // The options every task of the process is given. They keep nothing of their own, so one
    // object serves all; like the settings it lives until the process ends, since worker
    // threads may still ask while the program shuts down.
    static OptionValue* instance();

    int directKeyTimeout() override;
    int asyncKeyTimeout() override;
    bool keepExistingFiles() override;
    bool preserveFileTime() override;
    bool allowHiddenNames() override;
    std::wstring downloadPath() override;
    std::wstring myDirectoryPath() override;
    std::string region() override;
    std::string serverUrl() override;
    std::string pushId() override;
    std::wstring profileName() override;
};
