// Requests between two devices of one account: one sends files of its shared folder to the other,
// or fetches files from the other's. Each request gets a key; the other device hears of it on its
// push channel, and the sending device registers the files under the key with key/update.
#include "api/Api.h"
#include "common/Json.h"
#include "common/Log.h"
#include "parse/Secrets.h"
#include "parse/TransferLimits.h"

namespace trivane::service {

namespace {

// Counted in bytes, so a path of multi-byte characters reaches the limit with fewer characters. It
// bounds each listed path and also an upload's dest_dir.
constexpr size_t kMaxPathBytes = 4096;
constexpr int kKeyAttempts = 64;

// [{"path", "size"}] as sent; sizes only where `withSizes`.
std::optional<Json::Value> readPaths(const Json::Value& file, bool withSizes) {
    // One bad entry rejects the whole list, and so does an empty one, so a caller that gets a
    // value has at least one file.
    if (!file.isArray() || file.empty() || file.size() > kMaxFiles)
        return std::nullopt;
    Json::Value out(Json::arrayValue);
    for (const auto& entry : file) {
        if (!entry.isObject())
            return std::nullopt;
        // A missing member reads as null from a const Json::Value, so an absent path or size is
        // treated like an explicit null.
        const Json::Value& path = entry["path"];
        const Json::Value& size = entry["size"];
        // The size type is checked even when sizes are not wanted. A negative or fractional number
        // fails isUInt64 and rejects the list.
        if ((!path.isNull() && !path.isString()) || (!size.isNull() && !size.isUInt64()))
            return std::nullopt;
        Json::Value p;
        p["path"] = path.isString() ? path.asString() : "";
        if (p["path"].asString().size() > kMaxPathBytes)
            return std::nullopt;
        if (withSizes)
            p["size"] = size.isNull() ? Json::UInt64(0) : size.asUInt64();
        out.append(p);
    }
    return out;
}

// The other device, when both belong to the caller's account.
std::optional<std::string> peerOnAccount(Context& context, const ApiCall& call) {
    const Json::Value& peer = call.body["peer_device_id"];
    // A device cannot name itself as its peer.
    if (!peer.isString() || peer.asString() == call.who.deviceId)
        return std::nullopt;
    // The caller's own device is looked up too, not just the peer: both must be on record under
    // the calling user.
    if (context.store->accountOf(call.who.deviceId) != call.who.userId ||
        context.store->accountOf(peer.asString()) != call.who.userId)
        return std::nullopt;
    return peer.asString();
}

// Stores the request under a fresh random key, tells the other device and answers with the key.
// The request arrives with an empty key, which is filled in here; `files` is what the key record
// starts with.
Response openRequest(Context& context, KeyObserver& observer, DeviceRequest request, Json::Value files) {
    // Checked before anything is stored, so a draining node leaves no key behind.
    if (context.draining)
        return retryElsewhereReply();
    KeyRecord record;
    // Only the sending device may register files under the key or send them.
    record.ownerDevice = request.sender;
    record.node = context.node;
    record.files = std::move(files);
    record.created = unixNow();
    record.expires = record.created + context.config.directKeyLifetime.count();
    for (int attempt = 0; attempt < kKeyAttempts; ++attempt) {
        record.key = randomDigits(context.config.plainKeyLength);
        // Both records must carry the same key, so it is set again on every draw.
        request.key = record.key;
        // A key known to the observer is skipped before the store is asked. A failed insert also
        // leads to a new draw, up to kKeyAttempts.
        if (!observer.keyInUse(record.key) && context.store->insertRequestKey(record, request)) {
            // The other device answers: it receives an upload, or sends what was asked for.
            Json::Value message;
            message["action"] = request.action == "upload" ? "download" : "upload";
            message["key"] = record.key;
            // When A uploads to B, A is requester and sender, so B the receiver is told. When A
            // fetches from B, the sender B differs from the requester A, so B is told again.
            const std::string& other =
                request.requester == request.sender ? request.receiver : request.sender;
            // Queued only after the insert, so the key can already be looked up when the other
            // device hears of it.
            context.pushes.queue(other, message);
            Json::Value reply;
            reply["key"] = record.key;
            return jsonReply(reply);
        }
    }
    logLine("key space exhausted: no free key found");
    return errorReply(503, "no_free_key");
}

} // namespace

void addMyDeviceEndpoints(Api& api, Context& context, KeyObserver& observer) {
    // The handlers hold references, so the context and the observer must outlive their use by the
    // Api.
    api.add({"mydevice/upload", false, ApiAuth::User, [&context, &observer](ApiCall& call) {
                 auto peer = peerOnAccount(context, call);
                 if (!peer)
                     return errorReply(403, "not_same_account");
                 auto files = readPaths(call.body["file"], true);
                 const Json::Value& destDir = call.body["dest_dir"];
                 // The type is tested before asString(), and a missing dest_dir converts to an
                 // empty string.
                 if (!files || (!destDir.isNull() && !destDir.isString()) ||
                     destDir.asString().size() > kMaxPathBytes)
                     return errorReply(400, "invalid_request");
                 // The key record lists files by "name", while the stored request keeps them by
                 // "path", so the list is rebuilt with the same values.
                 Json::Value names(Json::arrayValue);
                 for (const auto& f : *files) {
                     Json::Value n;
                     n["name"] = f["path"];
                     n["size"] = f["size"];
                     names.append(n);
                 }
                 // The ids are requester, sender and receiver, in that order: the caller is the
                 // first two here, but first and last in a download.
                 DeviceRequest request{
                     "",     "upload", call.who.deviceId, call.who.deviceId, *peer, destDir.asString(),
                     *files, false};
                 return openRequest(context, observer, std::move(request), std::move(names));
             }});

    api.add({"mydevice/download", false, ApiAuth::User, [&context, &observer](ApiCall& call) {
                 auto peer = peerOnAccount(context, call);
                 if (!peer)
                     return errorReply(403, "not_same_account");
                 auto paths = readPaths(call.body["file"], false);
                 if (!paths)
                     return errorReply(400, "invalid_request");
                 DeviceRequest request{"",     "download", call.who.deviceId, *peer, call.who.deviceId, "",
                                       *paths, false};
                 // The file list starts empty because the caller knows only paths; the sending
                 // device registers the files later.
                 return openRequest(context, observer, std::move(request), Json::Value(Json::arrayValue));
             }});

    // The answering device reads the request: the sender of a fetch, the receiver of an upload.
    auto info = [&context](const std::string& action, ApiCall& call) {
        const std::string& address = call.request.remoteAddress;
        // Tested before the lookup, so a blocked caller gets the same answer for a right key as
        // for a wrong one.
        if (context.guesses.blocked(call.who.deviceId, address))
            return errorReply(429, "too_many_wrong_keys");
        auto request = context.store->findDeviceRequest(call.argument);
        bool live = request && context.store->findKey(call.argument, unixNow());
        // An unknown or expired key, the wrong action and the wrong device give the same answer
        // and each count as a miss, so the reply does not tell which it was. `live` comes first
        // because `request` may be empty.
        if (!live || request->action != action ||
            (action == "download" ? request->sender : request->receiver) != call.who.deviceId) {
            context.guesses.recordMiss(call.who.deviceId, address);
            return errorReply(404, "no_such_request");
        }
        Json::Value reply;
        reply["file"] = request->paths;
        if (!request->destDir.empty())
            reply["dest_dir"] = request->destDir;
        reply["req_device"] = deviceRecord(context, request->requester);
        return jsonReply(reply);
    };
    // Each handler keeps its own copy of `info`, which is a local that ends with this function.
    api.add({"mydevice/download/info", true, ApiAuth::User,
             [info](ApiCall& call) { return info("download", call); }});
    api.add({"mydevice/upload/info", true, ApiAuth::User,
             [info](ApiCall& call) { return info("upload", call); }});
}

} // namespace trivane::service
