// Failures in plain words, from the error reports a task made.
#pragma once

#include <cstdint>
#include <string>

namespace trivane::cli {

enum class TaskKind { Send, Receive, Push, Delete };

// The message for error report `code` of a task of `kind`; "" for codes
// that need no message of their own.
std::string errorText(TaskKind kind, int code, const std::string& restUrl);

// A list the service refused for its length.
std::string tooManyFilesText(uint64_t files, uint64_t maxFiles);

} // namespace trivane::cli
