// What every command shares: the settings in effect, the REST base URL, the
// core's process-wide values, and the device credentials kept between runs.
#pragma once

#include "ClientSettings.h"
#include "CommandLine.h"
#include "CredentialFile.h"

#include "net/AuthTokenValue.h"

#include <filesystem>

namespace trivane::cli {

class Session {
public:
    // Reads the settings file, lays the global options over it and sets up the
    // core. Throws UsageError for a bad address, std::runtime_error otherwise.
    explicit Session(const CommandLine& line);

    const ClientSettings& settings() const { return settings_; }
    const std::string& restUrl() const { return restUrl_; }
    const std::filesystem::path& configFolder() const { return configFolder_; }
    Moravel::AuthTokenValue& token() { return token_; }
    // Whether a user's session was kept from an earlier sign-in.
    bool signedIn() const;

    // Keeps the device credentials the core obtained, and the signed-in user's
    // id and session token, when they changed. A
    // failure is reported once on stderr; the run goes on.
    void keepCredentials();

private:
    ClientSettings settings_;
    std::filesystem::path configFolder_;
    std::string restUrl_;
    CredentialFile credentials_;
    DeviceCredentials saved_;
    bool saveFailed_ = false;
    Moravel::AuthTokenValue token_;
};

} // namespace trivane::cli
