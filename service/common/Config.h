// Settings of one service instance, from the command line and an optional config file.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trivane::service {

enum class ForcedMode { Automatic, ReceiverPassive, SenderPassive, Relay };

// Waits and windows are kept in milliseconds so that tests can ask for fractions of a second;
// lifetimes written to the database stay whole seconds.
struct Config {
    std::string listenHost = "127.0.0.1";
    uint16_t listenPort = 0;
    std::string dataDir;
    // Tests only: see useClockOffsetFile.
    std::string testClockFile;
    // Where the records live: empty for the SQLite file in the data folder, or a postgresql://
    // address (shared by every node of a cluster). Never logged: it may carry a password.
    std::string database;
    int databasePool = 8; // connections to PostgreSQL per node
    // host[:port] placed in transfer URLs and links; empty means the listen address.
    std::string publicAddress;
    // host[:port] put in web links when it differs from the public address: the balancer in front
    // of several nodes, any of which sends a link's visitor on to the node holding its files.
    std::string linkAddress;
    std::vector<std::string> apiKeys;
    std::vector<std::string> certificateNames;

    ForcedMode mode = ForcedMode::Automatic;
    // Reach peers at the address their request came from instead of their reported "device_ip".
    bool useRequestAddress = false;

    int plainKeyLength = 6;
    int secureKeyLength = 12;
    std::chrono::seconds directKeyLifetime{600};
    std::chrono::seconds asyncKeyLifetime{86400};
    std::chrono::seconds tokenLifetime{86400};

    std::string storageDir; // empty means <data>/storage
    uint64_t storageQuota = 10ull << 30;
    // Stored uploads of one device, and of all devices signed in to one account, together.
    uint64_t deviceStorageQuota = 2ull << 30;
    uint64_t accountStorageQuota = 4ull << 30;
    // A stored upload's declared sizes count against the quotas until this long after its key was
    // made (or until it completes); afterwards only what it stored does, and a later write must
    // find room for itself.
    std::chrono::milliseconds uploadWindow{std::chrono::seconds(3600)};

    // Analytics hits kept: the newest ones, none older than the retention.
    int64_t analyticsMaxHits = 20000;
    std::chrono::seconds analyticsRetention{30 * 86400};

    std::chrono::milliseconds heldRequestTimeout{std::chrono::seconds(120)};
    std::chrono::milliseconds relayWait{std::chrono::seconds(30)};
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds purgeInterval{std::chrono::seconds(60)};
    // After SIGTERM: how long running requests (relay streams, stored uploads, downloads) may go on
    // before the node exits anyway.
    std::chrono::milliseconds drainTimeout{std::chrono::seconds(30)};
    size_t maxRequestBody = 1 << 20;
    // What one client may hold open: state requests waiting for their peer, per device and per
    // address, and connections per address.
    int heldRequestsPerDevice = 8;
    int heldRequestsPerAddress = 32;
    int connectionsPerAddress = 256;
    size_t relayBufferBytes = 1 << 20;

    int keyGuessLimit = 10;
    // All addresses of one IPv4 /24 or IPv6 /64 together: a household behind one NAT is not
    // stopped by one guesser among them, and many addresses of one network gain little.
    int keyPrefixGuessLimit = 40;
    // Wrong keys of all clients together in the window: past it every key look-up is refused
    // until the window has room again, so that no number of networks can walk the key space.
    int keyMissBrake = 600;
    std::chrono::milliseconds keyGuessWindow{std::chrono::seconds(60)};
    // Wrong passwords per address in the window, for any accounts together, and per account from
    // one address; four times as many per /24 or /64. Nothing counts an account's misses from
    // everywhere: others' guesses never lock its owner out.
    int passwordGuessLimit = 5;
    std::chrono::milliseconds passwordGuessWindow{std::chrono::seconds(300)};

    std::chrono::milliseconds pushTimeout{
        std::chrono::seconds(60)};             // a held push poll is answered empty after this
    std::chrono::seconds nearbyLifetime{3600}; // an announcement lapses unless renewed

    std::string requiredVersion;
    std::string updateMessage;
    int threads = 2;
};

struct CommandLine {
    Config config;
    std::optional<std::string> addUser; // administrative: add a user, password on stdin, then exit
    bool showHelp = false;
    bool showVersion = false;
    std::string helpText;
};

// Throws std::runtime_error with a readable message on bad input.
CommandLine parseCommandLine(int argc, const char* const argv[]);

} // namespace trivane::service
