// What every part of the service shares: settings, records, the wrong-guess limiters, the push channel.
#pragma once

#include "Config.h"
#include "GuessLimiter.h"
#include "PushHub.h"
#include "Store.h"

#include <json/value.h>
#include <optional>
#include <string>

namespace trivane::service {

struct Context {
    Context(Config c, const std::string& databasePath)
        : config(std::move(c)), store(databasePath), guesses(config.keyGuessLimit, config.keyGuessWindow),
          passwordsByAddress(config.passwordGuessLimit, config.passwordGuessWindow),
          passwordsByAccount(2 * config.passwordGuessLimit, config.passwordGuessWindow), pushes(store) {}

    Config config;
    Store store;
    GuessLimiter guesses;
    GuessLimiter passwordsByAddress;
    GuessLimiter passwordsByAccount;
    PushHub pushes;
    std::string publicAddress; // host:port put in every URL the service hands out

    std::string baseUrl() const { return "https://" + publicAddress; }
    std::string transferServerUrl() const { return baseUrl() + "/transfer/"; }
    std::string linkFor(const std::string& downloadToken) const { return baseUrl() + "/k/" + downloadToken; }
};

int64_t unixNow();

// A JSON object from a request body; an empty body is an empty object.
std::optional<Json::Value> parseJsonObject(const std::string& text);
std::string writeJson(const Json::Value& value);

} // namespace trivane::service
