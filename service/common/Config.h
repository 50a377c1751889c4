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
    // host[:port] placed in transfer URLs and links; empty means the listen address.
    std::string publicAddress;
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

    std::chrono::milliseconds heldRequestTimeout{std::chrono::seconds(120)};
    std::chrono::milliseconds relayWait{std::chrono::seconds(30)};
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds purgeInterval{std::chrono::seconds(60)};
    size_t maxRequestBody = 1 << 20;
    size_t relayBufferBytes = 1 << 20;

    int keyGuessLimit = 10;
    std::chrono::milliseconds keyGuessWindow{std::chrono::seconds(60)};
    // Wrong passwords per address in the window; an account allows twice as many from all
    // addresses together, so one address alone can never lock someone else's account.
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
    std::string helpText;
};

// Throws std::runtime_error with a readable message on bad input.
CommandLine parseCommandLine(int argc, const char* const argv[]);

} // namespace trivane::service
