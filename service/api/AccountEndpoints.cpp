// User accounts: registration, changes and the account's devices.
#include "api/Api.h"
#include "common/Json.h"
#include "parse/Secrets.h"

#include <chrono>
#include <memory>

namespace trivane::service {

namespace {

// The limits here count bytes, not characters, so text outside ASCII reaches them sooner.
constexpr size_t kMinUserIdBytes = 3;
constexpr size_t kMaxUserIdBytes = 254;
constexpr size_t kMinPasswordBytes = 6;
constexpr size_t kMaxPasswordBytes = 1024; // bounds the hashing work one request can ask for
constexpr size_t kMaxUserNameBytes = 256;
constexpr int kRegistrationsPerAddress = 5; // in ten minutes

bool validUserId(const Json::Value& id) {
    if (!id.isString())
        return false;
    const std::string text = id.asString();
    if (text.size() < kMinUserIdBytes || text.size() > kMaxUserIdBytes)
        return false;
    // Refuses spaces, control characters and DEL. The bytes are read as unsigned so that those of
    // UTF-8 letters, 0x80 and above, pass instead of comparing as negative.
    for (unsigned char c : text) {
        if (c <= ' ' || c == 0x7f)
            return false;
    }
    return true;
}

bool validPassword(const Json::Value& password) {
    // The type is tested first because asString throws for arrays and objects.
    return password.isString() && password.asString().size() >= kMinPasswordBytes &&
           password.asString().size() <= kMaxPasswordBytes;
}

// A missing name is empty; a name that is not text is refused.
std::optional<std::string> userName(const Json::Value& name) {
    if (name.isNull())
        return std::string();
    if (!name.isString() || name.asString().size() > kMaxUserNameBytes)
        return std::nullopt;
    return name.asString();
}

Response refused(const char* error) {
    Json::Value reply;
    reply["error"] = error;
    return jsonReply(reply);
}

} // namespace

Json::Value deviceRecord(Context& context, const std::string& deviceId) {
    // A description that does not parse is replaced by an empty object, so the device still gets a
    // record with its id.
    auto description = parseJsonObject(context.store->deviceDescription(deviceId));
    Json::Value d = description ? *description : Json::Value(Json::objectValue);
    std::string name = textMember(d, "device_name");
    Json::Value record;
    record["profile_name"] = textMember(d, "profile_name");
    record["device_name"] = name.empty() ? textMember(d, "os_version") : name;
    record["device_id"] = deviceId;
    record["os_type"] = textMember(d, "os_type");
    return record;
}

// The handlers keep a reference to context, so it must outlive api. They check all input before
// the first write.
void addAccountEndpoints(Api& api, Context& context) {
    // Refusals are answered 200 with an "error" text, which the client turns into its own codes.
    // Each registration costs a slow hash and a stored account: a few per address and network.
    auto registrations = std::make_shared<GuessLimiter>(kRegistrationsPerAddress, std::chrono::minutes(10),
                                                        4 * kRegistrationsPerAddress);
    // The handler holds a share of the limiter, which keeps it alive after this function returns
    // and makes all registration calls count against the same limits.
    api.add({"user/register", false, ApiAuth::Token, [&context, registrations](ApiCall& call) {
                 const Json::Value& id = call.body["user_id"];
                 const Json::Value& password = call.body["password"];
                 auto name = userName(call.body["user_name"]);
                 if (!validUserId(id))
                     return refused("invalid_user_id");
                 if (!validPassword(password))
                     return refused("invalid_password");
                 if (!name)
                     return errorReply(400, "invalid_user_name");
                 const std::string& address = call.request.remoteAddress;
                 // Comes after the input checks, so a mistyped id or password does not use up an
                 // attempt. The first argument is empty, leaving the address alone to tell callers
                 // apart.
                 if (registrations->blocked("", address))
                     return errorReply(429, "too_many_registrations");
                 // Counted before the hash is computed and whatever the outcome, so attempts that
                 // end in a taken id use up the allowance too.
                 registrations->recordMiss("", address);
                 // addUser itself reports a taken id or address, so no separate lookup is made
                 // that another registration could overtake.
                 switch (
                     context.store->addUser(id.asString(), hashUserPassword(password.asString()), *name)) {
                 case NewUser::IdTaken:
                     return refused("exist_user_id");
                 case NewUser::EmailTaken:
                     return refused("exist_email");
                 case NewUser::Added:
                     break;
                 }
                 return jsonReply(Json::objectValue);
             }});

    api.add({"user/update", false, ApiAuth::User, [&context](ApiCall& call) {
                 const Json::Value& password = call.body["password"];
                 auto name = userName(call.body["user_name"]);
                 // A null or missing password means no change. Both checks precede the writes, so
                 // an invalid name cannot leave a request half done with the password already
                 // replaced.
                 if (!password.isNull() && !validPassword(password))
                     return errorReply(400, "invalid_password");
                 if (!name)
                     return errorReply(400, "invalid_user_name");
                 // A new password shuts out whoever held the old one: every other device of the
                 // account signs in again.
                 if (!password.isNull()) {
                     // The password changes before the tokens go. In the opposite order, a sign-in
                     // with the old password between the two steps would leave a token that
                     // survives.
                     context.store->setUserPassword(call.who.userId, hashUserPassword(password.asString()));
                     // The caller's own token hash is passed so that the session making the change
                     // stays signed in.
                     context.store->removeAccountTokens(call.who.userId, call.tokenHash);
                 }
                 // userName turns a missing name into an empty one, so both leave the stored name
                 // as it is.
                 if (!name->empty())
                     context.store->setUserName(call.who.userId, *name);
                 return jsonReply(Json::objectValue);
             }});

    api.add({"user/device/list", false, ApiAuth::User, [&context](ApiCall& call) {
                 Json::Value reply;
                 // Set before the loop so that an account without devices gets an empty array and
                 // not a missing member.
                 reply["device"] = Json::arrayValue;
                 for (const auto& id : context.store->accountDevices(call.who.userId))
                     reply["device"].append(deviceRecord(context, id));
                 return jsonReply(reply);
             }});
}

} // namespace trivane::service
