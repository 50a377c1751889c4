// The device credentials the service handed out, kept beside the settings file
// (mode 0600) so that later runs act as the same device. One record per REST
// base URL, since each service knows its own devices.
#pragma once

#include <filesystem>
#include <string>

namespace trivane::cli {

struct DeviceCredentials {
    std::string deviceId;
    std::string devicePassword;
    // The signed-in user and the session token the service issued; the user's
    // password itself is never kept.
    std::string userId;
    std::string userToken;
    bool operator==(const DeviceCredentials&) const = default;
};

class CredentialFile {
public:
    explicit CredentialFile(std::filesystem::path file) : file_(std::move(file)) {}

    // The record kept for `serviceUrl`; empty when there is none or the file cannot be read.
    DeviceCredentials load(const std::string& serviceUrl) const;
    // Replaces the record of `serviceUrl` and keeps the others. The file is
    // written whole under a temporary name and renamed, never readable by others.
    // Throws std::runtime_error when it cannot be written.
    void save(const std::string& serviceUrl, const DeviceCredentials& credentials) const;

    const std::filesystem::path& path() const { return file_; }

private:
    std::filesystem::path file_;
};

// device.json in the folder of `configFile`.
std::filesystem::path credentialFileBeside(const std::filesystem::path& configFile);

} // namespace trivane::cli
