// The command line: global options, then a command and its own options.
//   trivane-cli [--server ADDR] [--ca-file FILE] [--api-key KEY] [--config FILE] COMMAND ...
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace trivane::cli {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    // Global options, each set only when given.
    std::optional<std::string> server;
    std::optional<std::string> caFile;
    std::optional<std::string> apiKey;
    std::optional<std::string> configFile;
    bool showVersion = false; // --version: this program's, not the one the service requires

    enum class Command {
        Help,
        Send,
        Receive,
        Push,
        Delete,
        Register,
        Login,
        Logout,
        Devices,
        Nearby,
        List,
        Put,
        Get,
        Listen,
        Version
    } command = Command::Help;

    // send
    std::vector<std::string> paths;
    bool link = false;
    bool secure = false;
    // receive, push, delete
    std::string key;
    std::optional<std::string> destination;
    bool overwrite = false;
    bool allowHidden = false; // receive: accept names whose first part starts with "."
    // push
    std::string deviceId;

    bool json = false;

    // register, login: the password comes from the terminal or this descriptor, never the command line
    std::string userId;
    std::string userName;
    std::optional<int> passwordFd;
    // nearby
    bool publish = false;
    bool close = false;
    // ls, put, get (remote paths in `paths`; `destination` is --to)
    std::string remoteFolder = "/";
    bool refresh = false;
    // listen, get: the shared folder (else the settings' shared-dir)
    std::optional<std::string> sharedDir;
};

// Throws UsageError, in plain words, for anything it cannot take.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string usageText();

} // namespace trivane::cli
