// The options core tasks read while they run, answered from the client's
// settings and the command in progress.
#pragma once

#include "task/BaseOptionValue.h"

#include <string>

namespace trivane::cli {

class CliOptions : public Moravel::BaseOptionValue {
public:
    CliOptions(std::string restUrl, std::wstring downloadFolder, bool overwrite, bool allowHidden = false)
        : restUrl_(std::move(restUrl)), downloadFolder_(std::move(downloadFolder)), overwrite_(overwrite),
          allowHidden_(allowHidden) {}

    std::string serverUrl() override { return restUrl_; }
    std::wstring downloadPath() override { return downloadFolder_; }
    std::wstring myDirectoryPath() override { return downloadFolder_; }
    bool keepExistingFiles() override { return !overwrite_; }
    bool allowHiddenNames() override { return allowHidden_; }
    std::wstring profileName() override { return deviceProfileName; }

    // The setting profile-name, the same for every task of the run; sent when the device
    // registers or signs in.
    static inline std::wstring deviceProfileName;

private:
    const std::string restUrl_;
    const std::wstring downloadFolder_;
    const bool overwrite_;
    const bool allowHidden_;
};

} // namespace trivane::cli
