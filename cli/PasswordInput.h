// Reads a password without it ever appearing on the command line: from an
// open file descriptor (one line), or from the terminal with echo turned off.
#pragma once

#include <optional>
#include <string>

namespace trivane::cli {

// One line from `fd`, without its line end. Throws std::runtime_error when
// nothing can be read.
std::string readPasswordFrom(int fd);

// Asks on the controlling terminal with `prompt`, echo off. Throws
// std::runtime_error when there is no terminal.
std::string askPassword(const std::string& prompt);

// From `fd` when given, else from the terminal.
std::string readPassword(std::optional<int> fd, const std::string& prompt);

} // namespace trivane::cli
