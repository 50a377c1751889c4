// The four commands. Each returns the process's exit status: 0 on success,
// 1 on failure, 130 when cancelled with Ctrl-C.
#pragma once

#include "CommandLine.h"
#include "Session.h"

#include <cstdio>

namespace trivane::cli {

inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;
inline constexpr int exitCancelled = 130;

// `out` is where results and progress go (stdout); errors go to stderr.
int sendFiles(Session& session, const CommandLine& line, std::FILE* out);
int receiveFiles(Session& session, const CommandLine& line, std::FILE* out);
int pushKey(Session& session, const CommandLine& line, std::FILE* out);
int deleteKey(Session& session, const CommandLine& line, std::FILE* out);

} // namespace trivane::cli
