// What every part of the service shares: settings, records, the wrong-guess limiters, the push channel,
// the storage quotas.
#pragma once

#include "api/GuessLimiter.h"
#include "api/PushHub.h"
#include "api/StorageQuota.h"
#include "common/Config.h"
#include "store/OpenStore.h"

#include <atomic>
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
          quota(config, *store) {
        store->watchPushes([this](const std::string& deviceId) { pushes.wake(deviceId); });
        // Nodes sharing the records share the wrong-guess counts too.
        if (store->sharesGuesses()) {
            guesses.share(*store, "key/");
            passwordsByAddress.share(*store, "password-address/");
            passwordsByAccount.share(*store, "password-account/");
        }
    }
    // The store stops calling into the push channel before that goes.
    ~Context() { store->watchPushes(nullptr); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Config config;
    std::unique_ptr<Store> store;
    GuessLimiter guesses;
    GuessLimiter passwordsByAddress; // per address and network, whatever the account
    GuessLimiter passwordsByAccount; // per account and address together
    PushHub pushes;
    StorageQuota quota;
    std::string publicAddress; // host:port put in every URL the service hands out
    // host:port put in web links: the public address, or the balancer's in front of all nodes.
    std::string linkAddress;
    // This node's name among several sharing a PostgreSQL store (its public address); empty for a
    // service on its own, whose keys name no node.
    std::string node;
    // Set when the node was asked to stop: it makes no new keys and sends waiting state requests
    // back with the retry answer while its running transfers finish.
    std::atomic<bool> draining{false};

    std::string baseUrl() const { return "https://" + publicAddress; }
    std::string transferServerUrl() const { return baseUrl() + "/transfer/"; }
    std::string linkBaseUrl() const { return "https://" + linkAddress; }
    std::string linkFor(const std::string& downloadToken) const {
        return linkBaseUrl() + "/k/" + downloadToken;
    }
    // The node holding the key's session, and its addresses.
    bool holds(const KeyRecord& record) const { return record.node.empty() || record.node == node; }
    std::string baseUrlOf(const KeyRecord& record) const {
        return record.node.empty() ? baseUrl() : "https://" + record.node;
    }
    std::string transferServerUrl(const KeyRecord& record) const { return baseUrlOf(record) + "/transfer/"; }
    // Behind a shared link address any node answers a link and sends the browser on to the key's
    // own node; otherwise the link names that node.
    std::string linkFor(const KeyRecord& record) const {
        return (config.linkAddress.empty() ? baseUrlOf(record) : linkBaseUrl()) + "/k/" +
               record.downloadToken;
    }
    std::string ownLinkFor(const KeyRecord& record) const {
        return baseUrlOf(record) + "/k/" + record.downloadToken;
    }
};

} // namespace trivane::service
