// The service's command line: waits in decimal seconds, lifetimes in whole ones.
#include "common/Config.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace trivane::service;
using namespace std::chrono_literals;

namespace {

// Puts the program name and the shared options in front, so a case lists only what it varies. argv
// borrows pointers from words, so words must be complete before the loop: a later insert could
// move the strings and leave argv dangling.
Config parse(std::vector<std::string> extra) {
    std::vector<std::string> words = {"trivane-service", "--data", "/tmp/unused", "--api-key", "k"};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data()).config;
}

TEST(ServiceConfig, WaitsTakeFractionsOfASecondAndKeepTheirDefaults) {
    const Config defaults = parse({});
    EXPECT_EQ(defaults.heldRequestTimeout, 120s);
    EXPECT_EQ(defaults.keyGuessWindow, 60s);
    EXPECT_EQ(defaults.passwordGuessWindow, 300s);

    // Seconds are checked down to the millisecond: "0.25" becomes 250ms and "0.001" becomes 1ms.
    const Config quick = parse({"--held-request-timeout", "0.25", "--relay-wait", "1.5", "--idle-timeout",
                                "2", "--purge-interval", "0.001", "--key-guess-window", "0.5",
                                "--password-guess-window", "0.75", "--push-timeout", "0.1"});
    EXPECT_EQ(quick.heldRequestTimeout, 250ms);
    EXPECT_EQ(quick.relayWait, 1500ms);
    EXPECT_EQ(quick.idleTimeout, 2s);
    EXPECT_EQ(quick.purgeInterval, 1ms);
    EXPECT_EQ(quick.keyGuessWindow, 500ms);
    EXPECT_EQ(quick.passwordGuessWindow, 750ms);
    EXPECT_EQ(quick.pushTimeout, 100ms);

    // "0.0004" is 0.4 ms, below the 1 ms accepted above. "nan" compares false with every number,
    // so a plain "not above zero" check would let it through.
    for (const char* refused : {"0", "-1", "0.0004", "nan"}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW(parse({"--held-request-timeout", refused}), std::runtime_error);
    }
    // The same kind of fraction that a wait accepts must fail here.
    EXPECT_THROW(parse({"--direct-key-lifetime", "0.5"}), std::runtime_error)
        << "lifetimes are whole seconds";
}

TEST(ServiceConfig, DatabaseIsSqliteUnlessAPostgresAddressIsGiven) {
    EXPECT_TRUE(parse({}).database.empty());
    const Config shared =
        parse({"--database", "postgresql://svc@db.example/trivane", "--database-pool", "3"});
    EXPECT_EQ(shared.database, "postgresql://svc@db.example/trivane");
    EXPECT_EQ(shared.databasePool, 3);
    // SQLite's own address form and a bare path are refused too; SQLite is chosen by leaving the
    // option out.
    for (const char* refused : {"sqlite:///tmp/x.db", "/tmp/service.db", "mysql://h/db"}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW(parse({"--database", refused}), std::runtime_error);
    }
    EXPECT_THROW(parse({"--database-pool", "0"}), std::runtime_error);
}

} // namespace
