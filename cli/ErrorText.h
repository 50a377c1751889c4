// Failures in plain words, from the error reports a task made.
#pragma once

#include <string>

namespace trivane::cli {

enum class TaskKind { Send, Receive, Push, Delete };

// The message for error report `code` of a task of `kind`; "" for codes
// that need no message of their own.
std::string errorText(TaskKind kind, int code, const std::string& restUrl);

} // namespace trivane::cli
