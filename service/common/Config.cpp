/*
 * Turns the command line and an optional config file into a checked Config. Boost first collects
 * the values of both sources, notify then writes them into the bound variables, and after that the
 * texts and plain numbers are split, range-checked and converted to their final types. Bad input
 * ends in a std::runtime_error with a message for the user. Requests for help or the version
 * return before the config file is read and before any setting is checked.
 */
#include "common/Config.h"

#include <boost/program_options.hpp>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace trivane::service {

namespace po = boost::program_options;

namespace {

std::pair<std::string, uint16_t> splitHostPort(const std::string& text) {
    // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
    // gives host "::1" and port 8080. An empty host, as in ":8080", is refused.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw std::runtime_error("expected HOST:PORT, got '" + text + "'");
    std::string host = text.substr(0, colon);
    // The brackets only mark where an IPv6 address ends, so the host is kept without them.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    unsigned long port = 0;
    try {
        size_t used = 0;
        port = std::stoul(text.substr(colon + 1), &used);
        // stoul stops at the first character that is not a digit, so "80x" would pass as 80
        // without this comparison with the length of the port text.
        if (used != text.size() - colon - 1)
            throw std::invalid_argument("port");
    } catch (const std::exception&) {
        // Text without digits and a number too large for stoul throw different exceptions; both
        // end in this one message.
        throw std::runtime_error("bad port in '" + text + "'");
    }
    // Must come before the cast to 16 bits, which would turn 65536 into 0. It also catches "-1",
    // which stoul wraps to a huge number.
    if (port > 65535)
        throw std::runtime_error("bad port in '" + text + "'");
    return {host, static_cast<uint16_t>(port)};
}

ForcedMode parseMode(const std::string& text) {
    if (text == "auto")
        return ForcedMode::Automatic;
    if (text == "receiver-passive")
        return ForcedMode::ReceiverPassive;
    if (text == "sender-passive")
        return ForcedMode::SenderPassive;
    if (text == "relay")
        return ForcedMode::Relay;
    throw std::runtime_error("--mode must be auto, receiver-passive, sender-passive or relay");
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const argv[]) {
    CommandLine result;
    Config& c = result.config;
    std::string listen, mode = "auto", configFile;
    // Durations are parsed as plain numbers of seconds and converted further down. An option that
    // is not given leaves its variable alone, so these initial values are the defaults, and the
    // figures in the help text have to be kept in step with them by hand.
    long direct = 600, async = 86400, token = 86400, nearby = 3600, analyticsRetention = 30 * 86400;
    double held = 120, relayWait = 30, idle = 60, purge = 60, window = 60, passwordWindow = 300,
           pushTimeout = 60, uploadWindow = 3600, drain = 30;

    po::options_description options("trivane-service options");
    // Options marked composing gather their values from the command line and the config file
    // together; for the others one source wins. Those bound to a field of c take their default
    // from Config.
    options.add_options()("help,h", "show this help")("version", "show the name and version")(
        "listen", po::value(&listen)->default_value("127.0.0.1:0"),
        "HOST:PORT to listen on (port 0: any free port)")(
        "data", po::value(&c.dataDir), "data folder (database, certificates, stored files)")(
        "config", po::value(&configFile), "config file of option=value lines")(
        "database", po::value(&c.database),
        "postgresql://... address of a shared database (default: SQLite in the data folder)")(
        "database-pool", po::value(&c.databasePool), "connections to PostgreSQL per node (8)")(
        "api-key", po::value(&c.apiKeys)->composing(), "accepted Moravel-Key value (repeatable)")(
        "public-address", po::value(&c.publicAddress), "HOST[:PORT] handed out in transfer URLs and links")(
        "link-address", po::value(&c.linkAddress),
        "HOST[:PORT] handed out in web links when it differs (a balancer in front of several nodes)")(
        "cert-name", po::value(&c.certificateNames)->composing(), "extra DNS name or IP for the certificate")(
        "mode", po::value(&mode), "auto | receiver-passive | sender-passive | relay")(
        "use-request-address", po::bool_switch(&c.useRequestAddress),
        "reach peers at the address their request came from")(
        "plain-key-length", po::value(&c.plainKeyLength), "digits of a plain key (6)")(
        "secure-key-length", po::value(&c.secureKeyLength), "characters of a secure key (12)")(
        "direct-key-lifetime", po::value(&direct), "longest lifetime of a direct key, seconds (600)")(
        "async-key-lifetime", po::value(&async),
        "longest lifetime of a stored upload's key, seconds (86400)")(
        "token-lifetime", po::value(&token), "access token lifetime, seconds (86400)")(
        "storage-dir", po::value(&c.storageDir), "folder of stored uploads (<data>/storage)")(
        "storage-quota", po::value(&c.storageQuota), "bytes all stored uploads may reserve (10 GiB)")(
        "device-storage-quota", po::value(&c.deviceStorageQuota),
        "bytes one device's stored uploads may reserve (2 GiB)")(
        "account-storage-quota", po::value(&c.accountStorageQuota),
        "bytes the stored uploads of one account's devices may reserve (4 GiB)")(
        "upload-window", po::value(&uploadWindow),
        "seconds a stored upload's declared size stays reserved (3600)")(
        "analytics-max-hits", po::value(&c.analyticsMaxHits),
        "analytics hits kept, the newest (20000)")("analytics-retention", po::value(&analyticsRetention),
                                                   "seconds an analytics hit is kept (2592000, 30 days)")(
        "held-request-timeout", po::value(&held), "seconds a state request waits for its peer (120)")(
        "relay-wait", po::value(&relayWait), "seconds a relay stream waits for its other end (30)")(
        "idle-timeout", po::value(&idle), "seconds before an idle connection is closed (60)")(
        "purge-interval", po::value(&purge), "seconds between purges of expired keys (60)")(
        "drain-timeout", po::value(&drain),
        "seconds running transfers may go on after SIGTERM before the service exits (30)")(
        "max-request-body", po::value(&c.maxRequestBody), "largest JSON request body, bytes (1 MiB)")(
        "relay-buffer", po::value(&c.relayBufferBytes), "bytes buffered per relay stream (1 MiB)")(
        "held-requests-per-device", po::value(&c.heldRequestsPerDevice),
        "state requests one device may have waiting at once (8)")(
        "held-requests-per-address", po::value(&c.heldRequestsPerAddress),
        "state requests one address may have waiting at once (32)")(
        "connections-per-address", po::value(&c.connectionsPerAddress),
        "connections one address may hold open at once (256)")(
        "key-guess-limit", po::value(&c.keyGuessLimit), "wrong keys allowed per device or address (10)")(
        "key-prefix-guess-limit", po::value(&c.keyPrefixGuessLimit),
        "wrong keys allowed per IPv4 /24 or IPv6 /64 (40)")(
        "key-miss-brake", po::value(&c.keyMissBrake),
        "wrong keys of all clients together after which key look-ups wait for the window (600)")(
        "key-guess-window", po::value(&window), "window of the wrong-key limit, seconds (60)")(
        "password-guess-limit", po::value(&c.passwordGuessLimit),
        "wrong passwords allowed per address, and per account from one address (5)")(
        "password-guess-window", po::value(&passwordWindow),
        "window of the wrong-password limit, seconds (300)")("push-timeout", po::value(&pushTimeout),
                                                             "seconds a push poll is held without news (60)")(
        "nearby-lifetime", po::value(&nearby), "seconds a nearby announcement lasts (3600)")(
        "required-version", po::value(&c.requiredVersion), "lowest client version that needs no update")(
        "update-message", po::value(&c.updateMessage),
        "text shown with an update request")("threads", po::value(&c.threads), "worker threads (2)")(
        "add-user", po::value<std::string>(), "add or reset user ID (password read from stdin) and exit");

    // Tests only, on the command line only: not in the help text nor a config file.
    po::options_description testOnly;
    // Kept in a group of its own because the help text and the config file parser are given only
    // the main group. In a config file this name is an unknown option and stops the start.
    testOnly.add_options()("test-clock-file", po::value(&c.testClockFile),
                           "seconds added to the clock, read from this file at each reading");
    po::options_description commandLine;
    commandLine.add(options).add(testOnly);

    std::ostringstream help;
    help << options;
    result.helpText = help.str();

    po::variables_map vm;
    try {
        po::store(po::parse_command_line(argc, argv, commandLine), vm);
        // Asking for help or the version needs no settings file.
        result.showHelp = vm.count("help") > 0;
        result.showVersion = vm.count("version") > 0;
        // Returns before notify, so the config still holds its built-in defaults and --data or
        // --api-key may be absent.
        if (result.showHelp || result.showVersion)
            return result;
        // The path is taken from vm because configFile stays empty until notify runs.
        if (vm.count("config")) {
            std::ifstream in(vm["config"].as<std::string>());
            if (!in)
                throw std::runtime_error("cannot read config file " + vm["config"].as<std::string>());
            po::store(po::parse_config_file(in, options), vm);
        }
        // From here on the bound variables hold the given values; anything that reads them must
        // come after this.
        po::notify(vm);
    } catch (const po::error& e) {
        // Boost's errors are not runtime errors, so they are rethrown as the type that callers are
        // promised. The unreadable file error above is one already and passes through unchanged.
        throw std::runtime_error(e.what());
    }
    // This option is bound to no variable, so its value is fetched from vm. It stays unset when
    // not given, which is how the API key check below tells the two uses apart.
    if (vm.count("add-user"))
        result.addUser = vm["add-user"].as<std::string>();

    std::tie(c.listenHost, c.listenPort) = splitHostPort(listen);
    c.mode = parseMode(mode);
    if (c.dataDir.empty())
        throw std::runtime_error("--data is required");
    // Adding a user needs no API key, but the data folder and all the other checks still apply.
    if (c.apiKeys.empty() && !result.addUser)
        throw std::runtime_error("at least one --api-key is required");
    if (c.plainKeyLength < 1 || c.plainKeyLength > 18 || c.secureKeyLength < 8 || c.secureKeyLength > 64)
        throw std::runtime_error("key lengths out of range (plain 1..18, secure 8..64)");
    // For lifetimes kept in whole seconds. Zero is refused along with negative numbers, and the
    // name is passed in so that the message points at the option.
    auto positive = [](long v, const char* name) {
        if (v <= 0)
            throw std::runtime_error(std::string("--") + name + " must be positive");
        return std::chrono::seconds(v);
    };
    c.directKeyLifetime = positive(direct, "direct-key-lifetime");
    c.asyncKeyLifetime = positive(async, "async-key-lifetime");
    c.tokenLifetime = positive(token, "token-lifetime");
    // Waits may be fractions of a second, down to a millisecond.
    auto wait = [](double v, const char* name) {
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        // The lower bound keeps a wait from rounding to 0 ms, and the upper one gives 1e12 ms,
        // which fits 64 bits.
        if (!(v >= 0.001 && v <= 1e9))
            throw std::runtime_error(std::string("--") + name + " must be between 0.001 and 1e9 seconds");
        // Rounds to the nearest millisecond: 0.25 becomes 250 and 0.0015 becomes 2.
        return std::chrono::milliseconds(std::llround(v * 1000));
    };
    c.heldRequestTimeout = wait(held, "held-request-timeout");
    c.relayWait = wait(relayWait, "relay-wait");
    c.idleTimeout = wait(idle, "idle-timeout");
    c.purgeInterval = wait(purge, "purge-interval");
    c.drainTimeout = wait(drain, "drain-timeout");
    c.uploadWindow = wait(uploadWindow, "upload-window");
    // Analytics retention is a whole number of seconds like the key lifetimes, so it goes through
    // positive and not wait.
    c.analyticsRetention = positive(analyticsRetention, "analytics-retention");
    if (c.analyticsMaxHits < 1)
        throw std::runtime_error("--analytics-max-hits must be positive");
    c.keyGuessWindow = wait(window, "key-guess-window");
    c.passwordGuessWindow = wait(passwordWindow, "password-guess-window");
    if (c.passwordGuessLimit < 1)
        throw std::runtime_error("--password-guess-limit must be positive");
    // Zero is refused here and for the guess limits; it does not stand for "no limit".
    if (c.heldRequestsPerDevice < 1 || c.heldRequestsPerAddress < 1 || c.connectionsPerAddress < 1)
        throw std::runtime_error("--held-requests-per-device, --held-requests-per-address and "
                                 "--connections-per-address must be positive");
    if (c.keyGuessLimit < 1 || c.keyPrefixGuessLimit < 1 || c.keyMissBrake < 1)
        throw std::runtime_error(
            "--key-guess-limit, --key-prefix-guess-limit and --key-miss-brake must be positive");
    c.pushTimeout = wait(pushTimeout, "push-timeout");
    c.nearbyLifetime = positive(nearby, "nearby-lifetime");
    // An empty value is allowed and selects SQLite. Both spellings of the scheme are accepted, and
    // the message leaves the value out because it may carry a password.
    if (!c.database.empty() && !c.database.starts_with("postgresql://") &&
        !c.database.starts_with("postgres://"))
        throw std::runtime_error("--database must be a postgresql:// address");
    if (c.databasePool < 1 || c.databasePool > 1000)
        throw std::runtime_error("--database-pool must be between 1 and 1000");
    // A thread count below 1 is raised to 1 instead of being refused like the other numbers.
    if (c.threads < 1)
        c.threads = 1;
    // Filled in last, when dataDir is known to be set: with --data /srv/t the uploads go to
    // /srv/t/storage. A folder given by the user is kept as it is.
    if (c.storageDir.empty())
        c.storageDir = c.dataDir + "/storage";
    return result;
}

} // namespace trivane::service
