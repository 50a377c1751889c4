// Keys: creation, re-registration, look-up, push and deletion.
#include "api/Api.h"
#include "common/Json.h"
#include "common/Log.h"
#include "parse/FileLists.h"
#include "parse/RequestMembers.h"
#include "parse/Secrets.h"

#include <chrono>
#include <memory>
#include <variant>

namespace trivane::service {

namespace {

// A list the service will not take: past the limits with a 413 that says which limit and by how
// much, so that the sender can say so before any key is shown; anything else as a bad request.
Response listRefused(const Json::Value& body, ListRefusal refusal) {
    // The number of files is read from the body, so the list must still be there when this is
    // called.
    if (refusal == ListRefusal::TooManyFiles) {
        Json::Value reply;
        reply["error"] = "too_many_files";
        reply["files"] = Json::UInt64(body["file"].size());
        reply["max_files"] = Json::UInt64(kMaxFiles);
        return jsonResponse(413, writeJson(reply));
    }
    if (refusal == ListRefusal::NamesTooLong) {
        Json::Value reply;
        reply["error"] = "names_too_long";
        reply["max_name_bytes"] = Json::UInt64(kMaxNameBytes);
        reply["max_list_name_bytes"] = Json::UInt64(kMaxListNameBytes);
        return jsonResponse(413, writeJson(reply));
    }
    return errorReply(400, "invalid_file_list");
}

constexpr int kKeyAttempts = 64;

// The key's lifetime: the longest allowed, or less when "timeout" asks for fewer seconds.
std::optional<int64_t> lifetimeFor(const Context& context, const Json::Value& body, bool async) {
    // With 600 seconds as the longest, a timeout of 60 gives 60, while 5000, 0 or no timeout at
    // all gives 600. Only a value that wholeNumber does not accept yields nothing, which the
    // callers answer with a 400.
    int64_t longest = (async ? context.config.asyncKeyLifetime : context.config.directKeyLifetime).count();
    const Json::Value& timeout = body["timeout"];
    if (timeout.isNull())
        return longest;
    auto seconds = wholeNumber(timeout);
    if (!seconds)
        return std::nullopt;
    return *seconds > 0 ? std::min<int64_t>(*seconds, longest) : longest;
}

// A key belongs to the device that made it and to the devices signed in to the same account. The
// test for an empty ownerUser matters: without it, a caller with no user would own the keys made
// without one, since both ids are empty.
bool ownedBy(const KeyRecord& record, const Identity& who) {
    return record.ownerDevice == who.deviceId ||
           (!record.ownerUser.empty() && record.ownerUser == who.userId);
}

// The server address is that of the node holding the key's session, which need not be the node
// answering. Only an async key has a download token, and so a link.
Json::Value keyReply(const Context& context, const KeyRecord& record) {
    Json::Value reply;
    reply["key"] = record.key;
    reply["server"] = context.transferServerUrl(record);
    reply["expires_time"] = Json::Int64(record.expires);
    if (record.async)
        reply["link"] = context.linkFor(record);
    return reply;
}

} // namespace

// Key creation stands alone; the other endpoints first pass through lookUp, so their misses share
// one guess count. The handlers run after this function has returned: they hold lookUp by copy,
// but context and observer by reference, so those two must outlive the Api.
void addKeyEndpoints(Api& api, Context& context, KeyObserver& observer) {
    // Looks up a live key for a caller, counting misses against the guess limit.
    auto lookUp = [&context](ApiCall& call) -> std::variant<KeyRecord, Response> {
        const std::string& address = call.request.remoteAddress;
        // A blocked caller is turned away before the store is asked, so even a right key tells it
        // nothing.
        if (context.guesses.blocked(call.who.deviceId, address))
            return errorReply(429, "too_many_wrong_keys");
        auto record = context.store->findKey(call.argument, unixNow());
        // The key of a request between two devices exists for those two devices only.
        auto request = record ? context.store->findDeviceRequest(record->key) : std::nullopt;
        if (!record ||
            (request && request->sender != call.who.deviceId && request->receiver != call.who.deviceId)) {
            // A third device that hits the key of a request between two others gets the same
            // counted miss and the same 404 as for a key that does not exist, so it cannot tell
            // the two apart.
            context.guesses.recordMiss(call.who.deviceId, address);
            return errorReply(404, "no_such_key");
        }
        return *record;
    };

    api.add({"key/create", false, ApiAuth::Token, [&context, &observer](ApiCall& call) {
                 // Checked first, so that a stopping node takes on no new key whose transfer it
                 // would have to wait for.
                 if (context.draining)
                     return retryElsewhereReply();
                 ListRefusal refusal;
                 auto files = takeFileList(call.body, &refusal);
                 if (!files)
                     return listRefused(call.body, refusal);
                 const auto async = flag(call.body["async"]);
                 const auto secure = flag(call.body["secure"]);
                 // The longest lifetime depends on async, so it is worked out only when that flag
                 // could be read; otherwise there would be no value to pass on.
                 const auto lifetime = async ? lifetimeFor(context, call.body, *async) : std::nullopt;
                 if (!async || !secure || !lifetime)
                     return errorReply(400, "invalid_request");
                 KeyRecord record;
                 record.ownerDevice = call.who.deviceId;
                 record.ownerUser = call.who.userId;
                 record.node = context.node;
                 record.async = *async;
                 record.secure = *secure;
                 record.files = std::move(*files);
                 record.created = unixNow();
                 record.expires = record.created + *lifetime;
                 if (record.async) {
                     // Only async keys are held to the quota, and before a key is inserted, so a
                     // refusal leaves nothing to undo.
                     if (!context.quota.admits(record, record.created))
                         return errorReply(413, "storage_quota_exceeded");
                     record.uploadToken = randomHex(128);
                     record.downloadToken = randomHex(128);
                 }
                 // A random key may be taken already, so another is drawn until one goes in. With
                 // 6 digits there are 1,000,000 plain keys; even with half of them taken, 64 tries
                 // in a row would fail with a chance of 1 in 2 to the power 64.
                 for (int attempt = 0; attempt < kKeyAttempts; ++attempt) {
                     record.key = record.secure ? randomText(context.config.secureKeyLength)
                                                : randomDigits(context.config.plainKeyLength);
                     // A key the observer still reports in use is passed over even if the store
                     // has room for it. insertKey has the last word: when it returns false, the
                     // next attempt draws a new key.
                     if (!observer.keyInUse(record.key) && context.store->insertKey(record))
                         return jsonReply(keyReply(context, record));
                 }
                 logLine("key space exhausted: no free key found");
                 return errorReply(503, "no_free_key");
             }});

    api.add({"key/update", true, ApiAuth::Token, [&context, &observer, lookUp](ApiCall& call) {
                 auto found = lookUp(call);
                 if (auto* error = std::get_if<Response>(&found))
                     return *error;
                 // A copy, because the fields are changed below before the record is handed on.
                 auto record = std::get<KeyRecord>(found);
                 // Knowing the key is enough to pass lookUp, so ownership is checked on its own
                 // before anything is changed.
                 if (!ownedBy(record, call.who))
                     return errorReply(403, "not_key_owner");
                 ListRefusal refusal;
                 auto files = readFileList(call.body, &refusal);
                 if (!files)
                     return listRefused(call.body, refusal);
                 const auto lifetime = lifetimeFor(context, call.body, record.async);
                 if (!lifetime)
                     return errorReply(400, "invalid_request");
                 int64_t now = unixNow();
                 // The quota is asked about a copy that carries the new files. If it refuses, the
                 // stored key keeps its old files and expiry.
                 KeyRecord replaced = record;
                 replaced.files = *files;
                 if (record.async && !context.quota.admits(replaced, now))
                     return errorReply(413, "storage_quota_exceeded");
                 record.files = *files;
                 // The lifetime starts again from now: a key made at 1000 for 600 seconds and
                 // updated at 1500 with the same lifetime expires at 2100.
                 record.expires = now + *lifetime;
                 record.uploadComplete = false;
                 // The files are stored before the request is marked as registered, because
                 // key/search lets the receiving device through as soon as it sees that mark. The
                 // observer comes last, when the store already holds the new list.
                 context.store->replaceKeyFiles(record.key, record.files, record.expires);
                 context.store->markRequestRegistered(record.key);
                 observer.keyFilesReplaced(record);
                 return jsonReply(keyReply(context, record));
             }});

    api.add({"key/search", true, ApiAuth::Token, [&context, lookUp](ApiCall& call) {
                 auto found = lookUp(call);
                 if (auto* error = std::get_if<Response>(&found))
                     return *error;
                 const auto& record = std::get<KeyRecord>(found);
                 // The receiving device searches until the other one has registered the files;
                 // that wait is not a wrong guess.
                 if (auto request = context.store->findDeviceRequest(record.key);
                     request && !request->registered)
                     return errorReply(404, "files_not_registered");
                 return jsonReply(keyReply(context, record));
             }});

    // Each push opens an offer on the target's desktop: a device sends a few a minute, and a
    // target receives a few a minute from all senders together.
    struct PushLimits {
        // Here the limiters count accepted pushes rather than wrong guesses: within a minute a
        // sender's 31st push or a target's 11th is refused. They are never given a store, so each
        // node counts for itself.
        GuessLimiter bySender{30, std::chrono::minutes(1)};
        GuessLimiter byTarget{10, std::chrono::minutes(1)};
    };
    // Shared ownership keeps the counts alive as long as the handler. It also lets std::function
    // copy the handler, which it could not do with a limiter held by value, as that contains a
    // mutex.
    auto pushLimits = std::make_shared<PushLimits>();
    api.add({"key/push", true, ApiAuth::Token, [&context, lookUp, pushLimits](ApiCall& call) {
                 auto found = lookUp(call);
                 if (auto* error = std::get_if<Response>(&found))
                     return *error;
                 const auto& record = std::get<KeyRecord>(found);
                 if (!ownedBy(record, call.who))
                     return errorReply(403, "not_key_owner");
                 const Json::Value& target = call.body["target_device_id"];
                 // An unknown target is no error: the reply is then an empty object, and
                 // received_device_id appears only when a push was queued.
                 Json::Value reply(Json::objectValue);
                 if (target.isString() && context.store->deviceExists(target.asString())) {
                     // Both limits are asked before either count is raised, so a push refused
                     // because of its target does not use up the sender's allowance.
                     if (pushLimits->bySender.blockedAny({call.who.deviceId}) ||
                         pushLimits->byTarget.blockedAny({target.asString()}))
                         return errorReply(429, "too_many_pushes");
                     pushLimits->bySender.recordMissOf({call.who.deviceId});
                     pushLimits->byTarget.recordMissOf({target.asString()});
                     auto sender = parseJsonObject(context.store->deviceDescription(call.who.deviceId));
                     Json::Value message;
                     message["akey"] = record.key;
                     // If the sender's description cannot be parsed, the push still goes out, with
                     // an empty name.
                     message["profile_name"] = sender ? textMember(*sender, "profile_name") : "";
                     context.pushes.queue(target.asString(), message);
                     reply["received_device_id"] = target.asString();
                 }
                 return jsonReply(reply);
             }});

    api.add({"key/delete", true, ApiAuth::Token, [&context, &observer, lookUp](ApiCall& call) {
                 auto found = lookUp(call);
                 if (auto* error = std::get_if<Response>(&found))
                     return *error;
                 const auto& record = std::get<KeyRecord>(found);
                 if (!ownedBy(record, call.who))
                     return errorReply(403, "not_key_owner");
                 // The record is a copy held in found, so the observer can still be given it after
                 // the store has dropped the key.
                 context.store->deleteKey(record.key);
                 observer.keyRemoved(record);
                 return jsonReply(Json::objectValue);
             }});
}

} // namespace trivane::service
