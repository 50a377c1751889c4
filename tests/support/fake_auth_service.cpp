/*
 * Plays the service's sign-in steps from memory: device/create registers a device, auth/device
 * trades its Basic credentials for a token, and auth/user needs a valid token plus the user's
 * password to give another. Other endpoints just need a valid token. Requests arrive in handle(),
 * which shares the devices and tokens with forgetDevices() and revokeTokens() under mutex_, so a
 * test can void either between requests.
 */
#include "support/fake_auth_service.h"

#include <openssl/evp.h>

#include <json/json.h>

#include <sstream>
#include <thread>

namespace testing_support {

namespace {
// EVP_DecodeBlock() gives 3 bytes for each 4 characters and counts padding as zero bytes, so these
// are cut off: "YTo=" decodes to 3 bytes, less 1, which leaves "a:". Malformed text gives an empty
// string.
std::string decodeBase64(const std::string& text) {
    std::string out(text.size(), '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    const size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    if (n < 0 || static_cast<size_t>(n) < padding)
        return {};
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

ScriptedReply json(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return answer(200, Json::writeString(builder, value));
}
} // namespace

FakeAuthService::FakeAuthService(std::string userPassword)
    : server([this](const RecordedRequest& request) { return handle(request); }),
      userPassword_(std::move(userPassword)) {}

std::vector<std::string> FakeAuthService::paths() const {
    std::vector<std::string> result;
    for (std::string path : server.paths())
        result.push_back(path.rfind("/api/v1/", 0) == 0 ? path.substr(8) : path);
    return result;
}

// Tokens already issued stay valid; the next auth/device request is the one that fails.
void FakeAuthService::forgetDevices() {
    std::lock_guard lock(mutex_);
    devices_.clear();
}

void FakeAuthService::revokeTokens() {
    std::lock_guard lock(mutex_);
    tokens_.clear();
}

// The caller must hold mutex_. With nextToken_ at 3, owner "device" gets nextTokenPrefix followed
// by "device-3".
std::string FakeAuthService::issueToken(const std::string& owner) {
    const std::string token = nextTokenPrefix + owner + "-" + std::to_string(nextToken_++);
    tokens_.insert(token);
    return token;
}

ScriptedReply FakeAuthService::handle(const RecordedRequest& request) {
    // Runs before the key check and outside the lock, so a test's handler can answer any request
    // and may call revokeTokens() or forgetDevices() itself.
    if (extraHandler)
        if (auto reply = extraHandler(request))
            return *reply;
    if (request.header("Moravel-Key") != apiKey)
        return answer(403, R"({"error":"bad_api_key"})");
    const std::string path = request.path.substr(request.path.rfind("/api/v1/", 0) == 0 ? 8 : 0);
    const std::string authorization = request.header("Authorization");
    Json::Value body;
    if (!request.body.empty()) {
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(request.body);
        if (!Json::parseFromStream(builder, in, &body, &errors))
            return answer(400);
    }

    std::lock_guard lock(mutex_);
    const bool bearerValid =
        authorization.rfind("Bearer ", 0) == 0 && tokens_.count(authorization.substr(7)) != 0;

    if (path == "device/create") {
        if (createDelay.count() > 0) {
            // The delay runs unlocked so that other requests and the test can go on meanwhile. The
            // mutex must be locked again afterwards, because the lock_guard unlocks it on return.
            mutex_.unlock();
            std::this_thread::sleep_for(createDelay);
            mutex_.lock();
        }
        const std::string id = "dev-" + std::to_string(nextDevice_++);
        // The password is stored even when omitDevicePassword keeps it out of the reply.
        devices_[id] = nextDevicePassword;
        Json::Value reply;
        reply["device_id"] = id;
        if (!omitDevicePassword)
            reply["password"] = nextDevicePassword;
        return json(reply);
    }
    if (path == "auth/device") {
        if (authorization.rfind("Basic ", 0) != 0)
            return answer(401);
        const std::string credentials = decodeBase64(authorization.substr(6));
        // The first colon splits, so "dev-1:a:b" means device dev-1 with password a:b. Text
        // without a colon is refused before the password is compared.
        const size_t colon = credentials.find(':');
        const auto device = devices_.find(credentials.substr(0, colon));
        if (colon == std::string::npos || device == devices_.end() ||
            device->second != credentials.substr(colon + 1))
            return answer(401);
        Json::Value reply;
        reply["access_token"] = issueToken("device");
        return json(reply);
    }
    if (path == "auth/user") {
        if (!bearerValid || body["user_id"].asString() != userId ||
            body["password"].asString() != userPassword_)
            return answer(401);
        Json::Value reply;
        reply["access_token"] = issueToken("user");
        return json(reply);
    }
    if (path == "device/update") {
        if (!bearerValid)
            return answer(401);
        Json::Value reply;
        reply["need_update"] = false;
        return json(reply);
    }
    // Any other endpoint is the task's own request.
    if (!bearerValid)
        return answer(401);
    // Counts down over requests with a valid token: at 2, the next two get 401 and the third
    // succeeds.
    if (rejectOwnRequests > 0) {
        --rejectOwnRequests;
        return answer(401);
    }
    return answer(200, R"({"ok":true})");
}

} // namespace testing_support
