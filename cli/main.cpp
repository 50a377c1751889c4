// trivane-cli: send and receive files by key, and reach the account's devices, from a terminal.
#include "Commands.h"
#include "TaskRunner.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

using namespace trivane::cli;

namespace {

// Paths are UTF-8 on this system's side as on the wire; the wide-text paths of
// the core convert through the C library's character type, so it must be UTF-8
// even when the environment names no locale.
void useUtf8Paths() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Our output goes to a copy of stdout; descriptor 1 itself points at
// /dev/null, so that nothing a library prints by default (an HTTP answer's
// body, say) can slip into the progress lines or the JSON events.
std::FILE* claimStdout() {
    std::fflush(stdout);
    const int copy = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::FILE* out = copy >= 0 ? ::fdopen(copy, "w") : nullptr;
    if (!out || null < 0) {
        if (null >= 0)
            ::close(null);
        return stdout;
    }
    ::fcntl(copy, F_SETFD, FD_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    return out;
}

} // namespace

int main(int argc, char* argv[]) {
    useUtf8Paths();
    try {
        const CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (line.showVersion) {
            std::fputs("trivane-cli " TRIVANE_VERSION "\n", stdout);
            return 0;
        }
        if (line.command == CommandLine::Command::Help) {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        }
        Session session(line);
        installInterruptHandlers();
        std::FILE* out = claimStdout();
        switch (line.command) {
        case CommandLine::Command::Send:
            return sendFiles(session, line, out);
        case CommandLine::Command::Receive:
            return receiveFiles(session, line, out);
        case CommandLine::Command::Push:
            return pushKey(session, line, out);
        case CommandLine::Command::Delete:
            return deleteKey(session, line, out);
        case CommandLine::Command::Register:
            return registerUser(session, line, out);
        case CommandLine::Command::Login:
            return login(session, line, out);
        case CommandLine::Command::Logout:
            return logout(session, line, out);
        case CommandLine::Command::Devices:
            return listDevices(session, line, out);
        case CommandLine::Command::Nearby:
            return nearby(session, line, out);
        case CommandLine::Command::List:
            return listRemote(session, line, out);
        case CommandLine::Command::Put:
            return putRemote(session, line, out);
        case CommandLine::Command::Get:
            return getRemote(session, line, out);
        case CommandLine::Command::Listen:
            return listen(session, line, out);
        case CommandLine::Command::Version:
            return checkVersion(session, line, out);
        case CommandLine::Command::Help:
            break;
        }
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "trivane-cli: %s\ntry 'trivane-cli --help'\n", e.what());
        return exitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trivane-cli: %s\n", e.what());
        return exitFailure;
    }
}
