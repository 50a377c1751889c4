// trivane-cli: send and receive files by key from a terminal.
#include "Commands.h"
#include "TaskRunner.h"

#include <cstdio>
#include <exception>

using namespace trivane::cli;

int main(int argc, char* argv[]) {
    try {
        const CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (line.command == CommandLine::Command::Help) {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        }
        Session session(line);
        installInterruptHandlers();
        switch (line.command) {
        case CommandLine::Command::Send:
            return sendFiles(session, line);
        case CommandLine::Command::Receive:
            return receiveFiles(session, line);
        case CommandLine::Command::Push:
            return pushKey(session, line);
        case CommandLine::Command::Delete:
            return deleteKey(session, line);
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
