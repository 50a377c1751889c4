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

    enum class Command { Help, Send, Receive, Push, Delete } command = Command::Help;

    // send
    std::vector<std::string> paths;
    bool link = false;
    bool secure = false;
    // receive, push, delete
    std::string key;
    std::optional<std::string> destination;
    bool overwrite = false;
    // push
    std::string deviceId;

    bool json = false;
};

// Throws UsageError, in plain words, for anything it cannot take.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string usageText();

} // namespace trivane::cli
