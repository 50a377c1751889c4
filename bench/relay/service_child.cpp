/*
 * Starts the service as a child process and talks to it over HTTPS with libcurl, so that a
 * benchmark can register devices, create keys and post transfer states. Requests go through
 * post(), which builds the URL from the child's port, checks the server against the child's CA
 * file and parses the reply as JSON. A device comes first: its token authorizes key creation, its
 * id and password the state calls. A failed start shows as running() being false, a failed request
 * as status 0.
 */
#include "service_child.h"

#include "support/api_key.h"

#include <cstdio>
#include <curl/curl.h>
#include <fstream>
#include <json/reader.h>
#include <json/writer.h>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>

const char* const kBenchApiKey = test_support::apiKey;

namespace {

// libcurl may hand over one reply in several pieces, so each is appended. Returning another count
// than was given would make it abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

Json::Value parsed(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    return value;
}

} // namespace

std::string compactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::string BenchDevice::basicAuthorization() const {
    const std::string plain = id + ":" + password;
    // Base64 makes 4 characters of each 3 bytes, rounded up, and EVP_EncodeBlock adds a NUL, hence
    // the + 1. For "ab:cd", 5 bytes, this reserves 4 * 2 + 1 = 9; the call returns 8, and the
    // resize drops the NUL.
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    encoded.resize(static_cast<size_t>(n));
    return "Authorization: Basic " + encoded;
}

ServiceChild::ServiceChild(const std::string& dataDir, const std::vector<std::string>& options)
    : dataDir_(dataDir) {
    try {
        service_ = std::make_unique<servicetest::ServiceProcess>(options, dataDir, true);
        caFile_ = service_->caFile();
    } catch (const std::exception&) {
        // Also covers a process that started but whose caFile() threw: running() looks only at
        // this pointer.
        service_.reset();
    }
}

ServiceChild::~ServiceChild() = default;

pid_t ServiceChild::pid() const {
    return service_ ? service_->pid() : -1;
}

std::string ServiceChild::hostPort() const {
    return "127.0.0.1:" + std::to_string(service_ ? service_->port() : 0);
}

std::string ServiceChild::origin() const {
    return "https://" + hostPort();
}

long ServiceChild::peakKib() const {
    // Without a child pid() is -1, so the file doesn't open, the loop is skipped and the result is
    // 0.
    std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return 0;
}

long ServiceChild::post(const std::string& path, const std::string& body,
                        const std::vector<std::string>& headers, Json::Value& answer) const {
    // One handle per thread keeps its connection alive across calls.
    thread_local std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
    CURL* curl = handle.get();
    // Clears the last call's options, among them pointers to locals that are gone, but keeps the
    // open connection.
    curl_easy_reset(curl);
    curl_slist* list = nullptr;
    for (const auto& header : headers)
        list = curl_slist_append(list, header.c_str());
    const std::string url = origin() + path;
    std::string text;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // libcurl doesn't copy the body, so it must stay alive until the transfer ends. An empty body
    // still makes a POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 300L);
    // An HTTP error such as 404 still performs as CURLE_OK, so its status and JSON reach the
    // caller; 0 is left for a failed transfer.
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(list);
    answer = parsed(text);
    return status;
}

BenchDevice ServiceChild::newDevice() const {
    const std::string apiKey = std::string("Moravel-Key: ") + kBenchApiKey;
    Json::Value created, token;
    post("/api/v1/device/create", R"({"profile_name":"bench"})", {"Content-Type: application/json", apiKey},
         created);
    BenchDevice device{created["device_id"].asString(), created["password"].asString(), {}};
    // Needs the id and password from the first answer, so the two posts can't be swapped.
    post("/api/v1/auth/device", "", {apiKey, device.basicAuthorization()}, token);
    device.token = token["access_token"].asString();
    return device;
}

Json::Value oneFile(const std::string& name, unsigned long long size) {
    Json::Value file;
    file["name"] = name;
    file["size"] = Json::UInt64(size);
    file["time"] = 1700000000;
    Json::Value list(Json::arrayValue);
    list.append(file);
    return list;
}

std::string ServiceChild::createKey(const BenchDevice& owner, unsigned long long size,
                                    int lifetimeSeconds) const {
    Json::Value body, answer;
    body["secure"] = 1;
    body["timeout"] = lifetimeSeconds;
    body["async"] = false;
    body["file"] = oneFile("data.bin", size);
    post("/api/v1/key/create", compactJson(body),
         {"Content-Type: application/json", std::string("Moravel-Key: ") + kBenchApiKey,
          "Authorization: Bearer " + owner.token},
         answer);
    return answer["key"].asString();
}

Json::Value stateRequest(const std::string& key, const Json::Value& files) {
    Json::Value body;
    body["key"] = key;
    body["state"] = "transfer";
    body["network_type"] = "lan";
    body["listen_port"] = 0;
    // Without files the member is left out altogether, not sent as null.
    if (!files.isNull())
        body["file"] = files;
    return body;
}

Json::Value ServiceChild::state(const BenchDevice& device, bool sending, const Json::Value& body) const {
    Json::Value answer;
    post(sending ? "/transfer/send" : "/transfer/recv", compactJson(body),
         {"Content-Type: application/json", device.basicAuthorization()}, answer);
    return answer;
}
