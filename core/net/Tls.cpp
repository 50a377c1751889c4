/*
 * Keeps the CA file choice behind a mutex and applies it, with verification, to the libcurl
 * handles passed in.
 */
#include "net/Tls.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace Moravel {

namespace {
std::mutex caMutex;
std::string configuredCaFile;
bool caConfigured = false;
} // namespace

void setCaFile(const std::string& path) {
    std::lock_guard lock(caMutex);
    configuredCaFile = path;
    caConfigured = true;
}

std::string caFile() {
    std::lock_guard lock(caMutex);
    // A path once set wins even when empty: the environment is then ignored and no CA file is
    // applied.
    if (caConfigured)
        return configuredCaFile;
    const char* fromEnvironment = std::getenv("SSL_CERT_FILE");
    return fromEnvironment ? fromEnvironment : "";
}

void ensureCurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void applyTlsOptions(void* handle) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string ca = caFile();
    // libcurl copies the path, so `ca` may end with this call.
    if (!ca.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca.c_str());
}

} // namespace Moravel
