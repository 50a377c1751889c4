// What every part of the service shares: settings, records, the wrong-guess limiters, the push channel,
// the storage quotas.
#pragma once

#include "api/GuessLimiter.h"
#include "api/PushHub.h"
#include "api/StorageQuota.h"
#include "common/Config.h"
#include "store/OpenStore.h"

#include <memory>
#include <string>

namespace trivane::service {

struct Context {
    explicit Context(Config c)
        : config(std::move(c)), store(openStore(config)),
          guesses(config.keyGuessLimit, config.keyGuessWindow, config.keyPrefixGuessLimit,
                  config.keyMissBrake),
          passwordsByAddress(config.passwordGuessLimit, config.passwordGuessWindow,
                             4 * config.passwordGuessLimit),
          passwordsByAccount(config.passwordGuessLimit, config.passwordGuessWindow), pushes(*store),
          quota(config, *store) {}

    Config config;
    std::unique_ptr<Store> store;
    GuessLimiter guesses;
    GuessLimiter passwordsByAddress; // per address and network, whatever the account
    GuessLimiter passwordsByAccount; // per account and address together
    PushHub pushes;
    StorageQuota quota;
    std::string publicAddress; // host:port put in every URL the service hands out

    std::string baseUrl() const { return "https://" + publicAddress; }
    std::string transferServerUrl() const { return baseUrl() + "/transfer/"; }
    std::string linkFor(const std::string& downloadToken) const { return baseUrl() + "/k/" + downloadToken; }
};

} // namespace trivane::service
