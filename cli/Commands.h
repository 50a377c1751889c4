// The commands. Each returns the process's exit status: 0 on success,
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

// Account and the account's devices.
int registerUser(Session& session, const CommandLine& line, std::FILE* out);
int login(Session& session, const CommandLine& line, std::FILE* out);
int logout(Session& session, const CommandLine& line, std::FILE* out);
int listDevices(Session& session, const CommandLine& line, std::FILE* out);
int nearby(Session& session, const CommandLine& line, std::FILE* out);
// The version the service requires; exit status 0 whether or not an update is needed.
int checkVersion(Session& session, const CommandLine& line, std::FILE* out);

// Another device's shared folder.
int listRemote(Session& session, const CommandLine& line, std::FILE* out);
int putRemote(Session& session, const CommandLine& line, std::FILE* out);
int getRemote(Session& session, const CommandLine& line, std::FILE* out);
// Keeps the push channel open and answers the account's other devices until interrupted.
int listen(Session& session, const CommandLine& line, std::FILE* out);

// The shared folder in effect: --shared, else the settings' shared-dir; "" when neither.
std::string sharedFolder(const Session& session, const CommandLine& line);

} // namespace trivane::cli
