// Device registration, tokens and the version answer.
#include "api/Api.h"
#include "common/Json.h"
#include "parse/Secrets.h"

#include <sstream>

namespace trivane::service {

namespace {

// A device's description is kept as long as the device: a few names and versions, never more.
constexpr size_t kMaxDescriptionBytes = 8192;

// Dotted version texts compared number by number ("1.10" is newer than "1.9").
bool versionOlder(const std::string& have, const std::string& want) {
    std::istringstream a(have), b(want);
    std::string x, y;
    // A text that runs out of parts goes on as zeros, so "1.2" and "1.2.0" are equal and neither
    // is older. For "1.9" against "1.10" the first parts tie and 9 < 10 decides. A part that does
    // not start with a number reads as 0.
    while (true) {
        bool moreA = static_cast<bool>(std::getline(a, x, '.'));
        bool moreB = static_cast<bool>(std::getline(b, y, '.'));
        if (!moreA && !moreB)
            return false;
        long va = moreA ? std::strtol(x.c_str(), nullptr, 10) : 0;
        long vb = moreB ? std::strtol(y.c_str(), nullptr, 10) : 0;
        if (va != vb)
            return va < vb;
    }
}

// Only the token's hash goes to the store, beside its expiry in Unix seconds; the plain token
// exists in this reply alone. Api::handle hashes the Bearer text in the same way to find it again,
// so both places must keep the same hash.
Response issueToken(Context& context, const Identity& who) {
    std::string token = randomHex(256);
    context.store->addToken(sha256Hex(token), who, unixNow() + context.config.tokenLifetime.count());
    Json::Value reply;
    reply["access_token"] = token;
    return jsonReply(reply);
}

} // namespace

void addDeviceEndpoints(Api& api, Context& context) {
    api.add({"device/create", false, ApiAuth::ApiKeyOnly, [&context](ApiCall& call) {
                 // The limit is measured on the text that gets stored, not on the body as it was
                 // sent.
                 if (writeJson(call.body).size() > kMaxDescriptionBytes)
                     return errorReply(413, "description_too_large");
                 std::string id = randomHex(128);
                 std::string password = randomHex(256);
                 // The store gets a hash of the password, so the reply below is the one chance for
                 // the device to learn it. The device later sends id and password as Basic
                 // credentials to auth/device.
                 context.store->createDevice(id, sha256Hex(password), writeJson(call.body));
                 Json::Value reply;
                 reply["device_id"] = id;
                 reply["password"] = password;
                 return jsonReply(reply);
             }});
    api.add({"auth/device", false, ApiAuth::Device, [&context](ApiCall& call) {
                 // With an empty user id the token opens the Token endpoints but not the User
                 // ones.
                 return issueToken(context, {call.who.deviceId, ""});
             }});
    api.add({"auth/user", false, ApiAuth::Token, [&context](ApiCall& call) {
                 const Json::Value& userId = call.body["user_id"];
                 const Json::Value& password = call.body["password"];
                 if (!userId.isString() || !password.isString())
                     return errorReply(401, "unauthorized");
                 // Ids that differ only in letter case share one count.
                 std::string account = userId.asString();
                 // The lowered copy serves only as the name of the count; the account itself is
                 // looked up by the id as sent.
                 for (auto& c : account)
                     c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                 // Misses are counted per address (and its network) and per account from that
                 // address, never per account alone: a guesser elsewhere cannot lock the owner out.
                 const std::string& address = call.request.remoteAddress;
                 // An address holds no line break, so two different pairs of account and address
                 // cannot run together into one name.
                 const std::string accountFromAddress = account + "\n" + address;
                 // Asked before the password is checked, so a blocked caller gets no answer about
                 // a guess, even a right one. The empty device id leaves the counts of the address
                 // and its network; the network's limit is four times the address's, so 10 for one
                 // address means 40 for its /24 or /64.
                 if (context.passwordsByAddress.blocked("", address) ||
                     context.passwordsByAccount.blockedAny({accountFromAddress}))
                     return errorReply(429, "too_many_wrong_passwords");
                 auto hash = context.store->userPasswordHash(userId.asString());
                 // An unknown account counts as a miss and gets the same reply as a wrong
                 // password, so the reply does not tell which accounts exist.
                 if (!hash || !verifyUserPassword(*hash, password.asString())) {
                     context.passwordsByAddress.recordMiss("", address);
                     context.passwordsByAccount.recordMissOf({accountFromAddress});
                     return errorReply(401, "unauthorized");
                 }
                 // A new hash needs the plain password, which is at hand here and has just been
                 // proved right.
                 if (passwordHashOutdated(*hash))
                     context.store->setUserPassword(userId.asString(), hashUserPassword(password.asString()));
                 context.store->joinAccount(call.who.deviceId, userId.asString());
                 return issueToken(context, {call.who.deviceId, userId.asString()});
             }});
    api.add({"auth/logout", false, ApiAuth::Token, [&context](ApiCall& call) {
                 // The hash was computed by Api::handle from the Bearer token of this very call.
                 context.store->removeToken(call.tokenHash);
                 // Signing out of the service takes the device off the account's list.
                 if (!call.who.userId.empty())
                     context.store->leaveAccount(call.who.deviceId, call.who.userId);
                 return jsonReply(Json::objectValue);
             }});
    api.add({"device/update", false, ApiAuth::Token, [&context](ApiCall& call) {
                 if (writeJson(call.body).size() > kMaxDescriptionBytes)
                     return errorReply(413, "description_too_large");
                 context.store->updateDevice(call.who.deviceId, writeJson(call.body));
                 const auto& required = context.config.requiredVersion;
                 Json::Value reply(Json::objectValue);
                 if (!required.empty()) {
                     const Json::Value& version = call.body["app_version"];
                     reply["required_version"] = required;
                     reply["update_message"] = context.config.updateMessage;
                     // An app_version that is missing or not a text gives false here. With "2.10"
                     // required, "2.9" gives true and "2.10" gives false.
                     reply["need_update"] = version.isString() && versionOlder(version.asString(), required);
                 }
                 return jsonReply(reply);
             }});
}

} // namespace trivane::service
