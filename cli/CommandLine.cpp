#include "CommandLine.h"

#include <boost/program_options.hpp>

namespace trivane::cli {

namespace po = boost::program_options;

namespace {

// Global options end at the first word that is not one of them: the command.
size_t parseGlobalOptions(const std::vector<std::string>& arguments, CommandLine& line) {
    struct Global {
        const char* name;
        std::optional<std::string> CommandLine::*field;
    };
    static const Global globals[] = {{"--server", &CommandLine::server},
                                     {"--ca-file", &CommandLine::caFile},
                                     {"--api-key", &CommandLine::apiKey},
                                     {"--config", &CommandLine::configFile}};
    size_t i = 0;
    while (i < arguments.size()) {
        const std::string& word = arguments[i];
        if (word == "-h" || word == "--help")
            return arguments.size();
        if (word.empty() || word[0] != '-')
            return i;
        bool known = false;
        for (const Global& global : globals) {
            const std::string name = global.name;
            if (word == name) {
                if (i + 1 >= arguments.size())
                    throw UsageError(name + " needs a value");
                line.*global.field = arguments[i + 1];
                i += 2;
                known = true;
            } else if (word.rfind(name + "=", 0) == 0) {
                line.*global.field = word.substr(name.size() + 1);
                ++i;
                known = true;
            }
            if (known)
                break;
        }
        if (!known)
            throw UsageError("unknown option " + word + " (global options come before the command)");
    }
    return i;
}

po::variables_map parseCommandOptions(const std::vector<std::string>& words,
                                      const po::options_description& named,
                                      const po::positional_options_description& positional) {
    po::variables_map values;
    try {
        po::store(po::command_line_parser(words).options(named).positional(positional).run(), values);
        po::notify(values);
    } catch (const po::error& e) {
        throw UsageError(e.what());
    }
    return values;
}

void requireCount(const std::vector<std::string>& values, size_t count, const char* what) {
    if (values.size() != count)
        throw UsageError(std::string("expected ") + what);
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    const size_t commandAt = parseGlobalOptions(arguments, line);
    if (commandAt >= arguments.size())
        return line; // no command: help
    const std::string command = arguments[commandAt];
    const std::vector<std::string> words(arguments.begin() + static_cast<long>(commandAt) + 1,
                                         arguments.end());

    std::vector<std::string> operands;
    po::options_description named;
    named.add_options()("operand", po::value(&operands));
    po::positional_options_description positional;
    positional.add("operand", -1);

    if (command == "send") {
        line.command = CommandLine::Command::Send;
        named.add_options()("link", po::bool_switch(&line.link))("secure", po::bool_switch(&line.secure))(
            "json", po::bool_switch(&line.json));
        parseCommandOptions(words, named, positional);
        if (operands.empty())
            throw UsageError("send needs at least one file or folder");
        line.paths = operands;
    } else if (command == "receive") {
        line.command = CommandLine::Command::Receive;
        std::string to;
        named.add_options()("to", po::value(&to))("overwrite", po::bool_switch(&line.overwrite))(
            "json", po::bool_switch(&line.json));
        const auto values = parseCommandOptions(words, named, positional);
        requireCount(operands, 1, "receive KEY");
        line.key = operands[0];
        if (values.count("to")) {
            if (to.empty())
                throw UsageError("--to needs a folder");
            line.destination = to;
        }
    } else if (command == "push") {
        line.command = CommandLine::Command::Push;
        parseCommandOptions(words, named, positional);
        requireCount(operands, 2, "push KEY DEVICE_ID");
        line.key = operands[0];
        line.deviceId = operands[1];
    } else if (command == "delete") {
        line.command = CommandLine::Command::Delete;
        parseCommandOptions(words, named, positional);
        requireCount(operands, 1, "delete KEY");
        line.key = operands[0];
    } else if (command == "help") {
        line.command = CommandLine::Command::Help;
    } else {
        throw UsageError("unknown command " + command);
    }
    if (line.key.empty() && line.command != CommandLine::Command::Send &&
        line.command != CommandLine::Command::Help)
        throw UsageError("the key must not be empty");
    return line;
}

std::string usageText() {
    return "usage: trivane-cli [global options] COMMAND ...\n"
           "\n"
           "commands:\n"
           "  send [--link] [--secure] [--json] PATH...     send files and folders; prints the key\n"
           "  receive KEY [--to DIR] [--overwrite] [--json] receive what was sent under KEY\n"
           "  push KEY DEVICE_ID                            deliver a key to one device\n"
           "  delete KEY                                    withdraw a key\n"
           "\n"
           "global options (before the command):\n"
           "  --server ADDR    the service's address, host or host:port\n"
           "  --ca-file FILE   extra CA certificates to trust (PEM)\n"
           "  --api-key KEY    the installation's API key\n"
           "  --config FILE    settings file (default $XDG_CONFIG_HOME/trivane/cli.conf)\n"
           "\n"
           "The settings file holds \"name = value\" lines: server, ca-file, api-key,\n"
           "download-dir, local-ports. Device credentials are kept beside it.\n";
}

} // namespace trivane::cli
