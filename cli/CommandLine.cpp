/*
 * Turns the argument words into one CommandLine, or throws UsageError. parseGlobalOptions consumes
 * the leading options and reports where the command word stands. parseCommandLine matches that
 * word, adds the command's own options to a Boost description, and has parseCommandOptions fill
 * the result and a few local variables. Each branch then checks what the option parser does not,
 * such as operand counts and options that exclude each other. Errors from Boost's parser leave as
 * UsageError too.
 */
#include "CommandLine.h"

#include <boost/program_options.hpp>

namespace trivane::cli {

namespace po = boost::program_options;

namespace {

// Global options end at the first word that is not one of them: the command.
size_t parseGlobalOptions(const std::vector<std::string>& arguments, CommandLine& line) {
    // Pairs an option with the CommandLine member it fills. The pointer to member lets one loop
    // serve the whole table, so a new global option that takes a value needs only a member and a
    // row here.
    struct Global {
        const char* name;
        std::optional<std::string> CommandLine::*field;
    };
    static const Global globals[] = {{"--server", &CommandLine::server},
                                     {"--ca-file", &CommandLine::caFile},
                                     {"--api-key", &CommandLine::apiKey},
                                     {"--config", &CommandLine::configFile}};
    // Index of the word being looked at. It is returned as the command's position; a result equal
    // to arguments.size() means there is no command to run.
    size_t i = 0;
    while (i < arguments.size()) {
        const std::string& word = arguments[i];
        // Returning the size makes parseCommandLine stop early, and its result then keeps the
        // default command, Help. The words after this one are not looked at.
        if (word == "-h" || word == "--help")
            return arguments.size();
        if (word == "--version") {
            // The command stays Help on this path as well, so a caller has to look at showVersion
            // to tell the two apart.
            line.showVersion = true;
            return arguments.size();
        }
        // The empty test also guards word[0]. An empty word is taken as the command and refused
        // later as unknown.
        if (word.empty() || word[0] != '-')
            return i;
        bool known = false;
        for (const Global& global : globals) {
            const std::string name = global.name;
            if (word == name) {
                if (i + 1 >= arguments.size())
                    throw UsageError(name + " needs a value");
                // The next word is the value whatever it looks like, even if it starts with a
                // dash. When an option is repeated, the last value wins.
                line.*global.field = arguments[i + 1];
                i += 2;
                // Matching the name with its "=" keeps longer words such as "--serverx" from
                // passing as "--server". "--server=" sets the field to an empty string, which
                // still differs from an option that was not given.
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

// Delivers the options in two ways: notify writes them into the variables bound in `named`, which
// must still be alive, and the returned map tells whether an option was given. The map is of use
// only for options without a default: a bool_switch has one, so its entry is present even when the
// switch was not typed.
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

// `what` is the command's usage form, which becomes the message, as in "expected receive KEY".
void requireCount(const std::vector<std::string>& values, size_t count, const char* what) {
    if (values.size() != count)
        throw UsageError(std::string("expected ") + what);
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    const size_t commandAt = parseGlobalOptions(arguments, line);
    // Also the way out for --help and --version, which report a position past the last word.
    if (commandAt >= arguments.size())
        return line; // no command: help
    const std::string command = arguments[commandAt];
    const std::vector<std::string> words(arguments.begin() + static_cast<long>(commandAt) + 1,
                                         arguments.end());

    // Receives the words that are not options, in the order typed, for whichever command is
    // chosen. It stays empty when there are none, so the branches can test its size directly.
    std::vector<std::string> operands;
    po::options_description named;
    named.add_options()("operand", po::value(&operands));
    po::positional_options_description positional;
    // -1 allows any number of operands. A surplus therefore gets past Boost and is reported by the
    // branches, with the command's own usage form.
    positional.add("operand", -1);

    if (command == "send") {
        line.command = CommandLine::Command::Send;
        bool shortKey = false;
        named.add_options()("link", po::bool_switch(&line.link))("secure", po::bool_switch(&line.secure))(
            "short-key", po::bool_switch(&shortKey))("json", po::bool_switch(&line.json));
        // line.link, line.secure and shortKey are set only once this call returns, so the checks
        // on them have to follow it.
        parseCommandOptions(words, named, positional);
        if (operands.empty())
            throw UsageError("send needs at least one file or folder");
        if (shortKey && line.secure)
            throw UsageError("--short-key and --secure exclude each other");
        // A stored upload's key lives a day: long enough to walk six digits, so it is a secure
        // key unless a short one is asked for.
        if (line.link && !shortKey)
            line.secure = true;
        line.paths = operands;
    } else if (command == "receive") {
        line.command = CommandLine::Command::Receive;
        std::string to;
        named.add_options()("to", po::value(&to))("overwrite", po::bool_switch(&line.overwrite))(
            "allow-hidden", po::bool_switch(&line.allowHidden))("json", po::bool_switch(&line.json));
        const auto values = parseCommandOptions(words, named, positional);
        requireCount(operands, 1, "receive KEY");
        line.key = operands[0];
        // The map tells a missing --to from an empty one. Without --to the destination stays
        // unset, so the caller can choose its default folder.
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
    } else if (command == "register" || command == "login") {
        // Both commands share this branch, but --name is declared only for register, so "login ann
        // --name Ann" fails in the parser as an unknown option.
        const bool registering = command == "register";
        line.command = registering ? CommandLine::Command::Register : CommandLine::Command::Login;
        int fd = -1;
        named.add_options()("password-fd", po::value(&fd));
        if (registering)
            named.add_options()("name", po::value(&line.userName));
        const auto values = parseCommandOptions(words, named, positional);
        requireCount(operands, 1, registering ? "register USER_ID" : "login USER_ID");
        line.userId = operands[0];
        if (line.userId.empty())
            throw UsageError("the user id must not be empty");
        // Presence is asked of the map because 0 is a valid descriptor: "--password-fd 0" stores
        // 0, and a negative number is refused. Text that is not a number already fails in the
        // parser.
        if (values.count("password-fd")) {
            if (fd < 0)
                throw UsageError("--password-fd needs a file descriptor number");
            line.passwordFd = fd;
        }
    } else if (command == "logout" || command == "devices") {
        line.command = command == "logout" ? CommandLine::Command::Logout : CommandLine::Command::Devices;
        named.add_options()("json", po::bool_switch(&line.json));
        parseCommandOptions(words, named, positional);
        requireCount(operands, 0, command == "logout" ? "logout" : "devices");
    } else if (command == "nearby") {
        line.command = CommandLine::Command::Nearby;
        named.add_options()("publish", po::bool_switch(&line.publish))("close", po::bool_switch(&line.close))(
            "json", po::bool_switch(&line.json));
        parseCommandOptions(words, named, positional);
        requireCount(operands, 0, "nearby [--publish | --close]");
        // Giving neither switch is allowed and leaves both flags false.
        if (line.publish && line.close)
            throw UsageError("--publish and --close exclude each other");
    } else if (command == "ls") {
        line.command = CommandLine::Command::List;
        named.add_options()("refresh", po::bool_switch(&line.refresh))("json", po::bool_switch(&line.json));
        parseCommandOptions(words, named, positional);
        // The path is optional, so requireCount, which wants an exact number, does not fit here.
        // With the device id alone, remoteFolder keeps its default "/".
        if (operands.empty() || operands.size() > 2)
            throw UsageError("expected ls DEVICE_ID [PATH]");
        line.deviceId = operands[0];
        if (operands.size() == 2)
            line.remoteFolder = operands[1];
    } else if (command == "put" || command == "get") {
        const bool putting = command == "put";
        line.command = putting ? CommandLine::Command::Put : CommandLine::Command::Get;
        std::string to;
        named.add_options()("to", po::value(&to))("json", po::bool_switch(&line.json));
        const auto values = parseCommandOptions(words, named, positional);
        if (operands.size() < 2)
            throw UsageError(putting ? "expected put DEVICE_ID PATH... [--to DIR]"
                                     : "expected get DEVICE_ID PATH... [--to DIR]");
        // The first operand is the device and the rest are paths: "put dev1 a b" gives deviceId
        // "dev1" and paths {"a", "b"}. The size check above guarantees at least one path.
        line.deviceId = operands[0];
        line.paths.assign(operands.begin() + 1, operands.end());
        if (values.count("to")) {
            if (to.empty())
                throw UsageError("--to needs a folder");
            line.destination = to;
        }
    } else if (command == "listen") {
        line.command = CommandLine::Command::Listen;
        std::string shared;
        named.add_options()("shared", po::value(&shared))("json", po::bool_switch(&line.json));
        const auto values = parseCommandOptions(words, named, positional);
        requireCount(operands, 0, "listen [--shared DIR]");
        if (values.count("shared"))
            line.sharedDir = shared;
    } else if (command == "version") {
        line.command = CommandLine::Command::Version;
        named.add_options()("json", po::bool_switch(&line.json));
        parseCommandOptions(words, named, positional);
        requireCount(operands, 0, "version [--json]");
    } else if (command == "help") {
        // Words after help are not parsed, so "help send" gives the same result as "help".
        line.command = CommandLine::Command::Help;
    } else {
        throw UsageError("unknown command " + command);
    }
    // An empty argument still counts as an operand, so receive "" passes requireCount with a count
    // of 1 and is stopped only here. A new command that takes a key has to be added to this list.
    const bool takesKey = line.command == CommandLine::Command::Receive ||
                          line.command == CommandLine::Command::Push ||
                          line.command == CommandLine::Command::Delete;
    if (takesKey && line.key.empty())
        throw UsageError("the key must not be empty");
    // The same applies to device ids: ls "" has one operand, which is enough for its count check.
    const bool takesDevice = line.command == CommandLine::Command::List ||
                             line.command == CommandLine::Command::Put ||
                             line.command == CommandLine::Command::Get;
    if (takesDevice && line.deviceId.empty())
        throw UsageError("the device id must not be empty");
    return line;
}

// The text is written by hand, not derived from the option tables. A change to a command or option
// above, or to the names readConfigFile accepts, has to be repeated here.
std::string usageText() {
    return "usage: trivane-cli [global options] COMMAND ...\n"
           "\n"
           "commands:\n"
           "  send [--link [--short-key]] [--secure] [--json] PATH...\n"
           "                                               send files and folders; prints the key\n"
           "                                               (--link: kept a day, with a secure key)\n"
           "  receive KEY [--to DIR] [--overwrite] [--allow-hidden] [--json]\n"
           "                                               receive what was sent under KEY\n"
           "  push KEY DEVICE_ID                            deliver a key to one device\n"
           "  delete KEY                                    withdraw a key\n"
           "  version [--json]                              the version the service requires, and\n"
           "                                                whether this client must be updated\n"
           "\n"
           "account and my devices (passwords are asked for on the terminal, or read\n"
           "from --password-fd N; never give them on the command line):\n"
           "  register USER_ID [--name NAME] [--password-fd N]  create an account\n"
           "  login USER_ID [--password-fd N]              sign in; the session is kept\n"
           "  logout                                       sign out\n"
           "  devices [--json]                             the account's devices\n"
           "  nearby [--publish | --close] [--json]        devices nearby; announce or withdraw this one\n"
           "  ls DEVICE_ID [PATH] [--refresh] [--json]     list a folder of a device's shared folder\n"
           "  put DEVICE_ID PATH... [--to DIR]             send files into DIR of its shared folder\n"
           "  get DEVICE_ID PATH... [--to DIR]             fetch files into DIR (default: shared-dir)\n"
           "  listen [--shared DIR] [--json]               answer the account's other devices\n"
           "\n"
           "global options (before the command):\n"
           "  --server ADDR    the service's address, host or host:port\n"
           "  --ca-file FILE   extra CA certificates to trust (PEM)\n"
           "  --api-key KEY    the installation's API key\n"
           "  --config FILE    settings file (default $XDG_CONFIG_HOME/trivane/cli.conf)\n"
           "  --version        show this program's name and version\n"
           "\n"
           "The settings file holds \"name = value\" lines: server, ca-file, api-key,\n"
           "download-dir, local-ports, shared-dir, push-server, profile-name. Device\n"
           "credentials (and the session of a signed-in user, never a password) are\n"
           "kept beside it.\n";
}

} // namespace trivane::cli
