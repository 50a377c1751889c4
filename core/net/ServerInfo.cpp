#include "net/ServerInfo.h"

#include "net/AuthTokenValue.h"
#include "net/Json.h"
#include "net/LogMask.h"
#include "net/Tls.h"
#include "task/Hooks.h"
#include "task/LogFormat.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace Moravel {

namespace {

std::string base64(const std::string& data) {
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

size_t appendToText(char* data, size_t size, size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

int stopWhenAborted(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* server = static_cast<ServerInfo*>(context);
    return server->abortFlag.load() || (server->cancelSignal && server->cancelSignal->load()) ? 1 : 0;
}

struct CurlHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        if (headers)
            curl_slist_free_all(headers);
        if (handle)
            curl_easy_cleanup(handle);
    }
};

} // namespace

int ServerInfo::request(const std::string& url, const Json::Value& body, Json::Value& reply) {
    return requestText(url, writeCompact(body), reply);
}

int ServerInfo::requestText(const std::string& url, const std::string& bodyText, Json::Value& reply) {
    ensureCurlGlobalInit();
    refusal = Json::Value();
    CurlHandle curl;
    if (!curl.handle)
        return Status::NoStatus;

    curl_easy_setopt(curl.handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.handle, CURLOPT_NOSIGNAL, 1L);
    applyTlsOptions(curl.handle);

    // One consistent snapshot of the credentials for the whole call.
    std::string deviceId, devicePassword, userPassword, token;
    if (auth) {
        deviceId = auth->deviceId.get();
        devicePassword = auth->devicePassword.get();
        userPassword = auth->userPassword.get();
        token = auth->accessToken.get();
    }

    std::vector<std::string> headers = {"User-Agent: moravel/1.0", "Content-Type: application/json"};
    if (!apiKey.empty())
        headers.push_back("Moravel-Key: " + apiKey);
    if (auth && !token.empty())
        headers.push_back("Authorization: Bearer " + token);
    else if (auth && !deviceId.empty() && !devicePassword.empty())
        headers.push_back("Authorization: Basic " + base64(deviceId + ":" + devicePassword));
    // Name-only entries keep libcurl from adding its own Accept and Expect headers.
    headers.push_back("Accept:");
    headers.push_back("Expect:");
    for (const std::string& header : headers)
        curl.headers = curl_slist_append(curl.headers, header.c_str());
    curl_easy_setopt(curl.handle, CURLOPT_HTTPHEADER, curl.headers);

    curl_easy_setopt(curl.handle, CURLOPT_POSTFIELDS, bodyText.c_str());
    curl_easy_setopt(curl.handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyText.size()));

    std::string responseText;
    curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, appendToText);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &responseText);

    abortFlag = 0;
    curl_easy_setopt(curl.handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.handle, CURLOPT_XFERINFOFUNCTION, stopWhenAborted);
    curl_easy_setopt(curl.handle, CURLOPT_XFERINFODATA, this);

    const std::vector<std::string> secrets = {token, devicePassword, userPassword};
    // Masking re-reads the whole body: only worth it when the line is written (a state
    // request of thousands of files is megabytes of JSON).
    if (logEnabled())
        logFormat("[REQ] %1% [%3%] => %2%\n", url, maskForLog(bodyText, secrets), deviceId);

    const CURLcode result = curl_easy_perform(curl.handle);
    if (result != CURLE_OK) {
        logFormat("server failed: %1%\n", curl_easy_strerror(result));
        return Status::TransportFailure;
    }

    long code = 0;
    curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &code);
    int status = static_cast<int>(code);
    if (logEnabled())
        logFormat("[RES] %1% (%3%) => %2%\n", url, maskForLog(responseText, secrets), status);
    // Grown by doubling, the text may hold twice its length: a long reply is parsed beside a
    // tight copy instead.
    responseText.shrink_to_fit();
    if (status >= 200 && status <= 299 && !responseText.empty()) {
        // Every reply of the service is an object; any other JSON would make the callers'
        // member lookups throw, so it counts as unparsable.
        Json::Value parsed;
        if (parseJson(responseText, parsed) && parsed.isObject())
            reply = std::move(parsed);
        else
            status = Status::Unparsable;
    } else if (!responseText.empty()) {
        // The service says why it refused a request; a caller may report it in words.
        Json::Value parsed;
        if (parseJson(responseText, parsed) && parsed.isObject())
            refusal = std::move(parsed);
    }
    return status;
}

} // namespace Moravel
