// Connections as clients really use them: pipelined after a streamed body, cut off mid-body,
// or not speaking TLS at all.
#include "support/raw_tls.h"
#include "support/service_process.h"

#include <gtest/gtest.h>

using namespace servicetest;

namespace {

// An async key for one file of `size` bytes and the path its upload goes to.
struct StoredUpload {
    std::string key, uploadPath;
    Json::Value files;
};

StoredUpload startUpload(const ServiceProcess& service, const Device& sender, uint64_t size) {
    StoredUpload upload;
    upload.files.append(fileEntry("data.bin", size));
    Json::Value create;
    create["secure"] = 0;
    create["timeout"] = 600;
    create["async"] = true;
    create["file"] = upload.files;
    upload.key = service.api("key/create", create, sender.token).json()["key"].asString();
    auto reply = service.state(sender, true, fileStateBody(upload.key, "transfer", upload.files)).json();
    const std::string url = reply["file"][0]["url"].asString();
    upload.uploadPath = url.substr(url.find('/', url.find("//") + 2));
    return upload;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(ServiceConnection, RequestsPipelinedAfterAStreamedBodyAreEachAnswered) {
    ServiceProcess service;
    Device sender = service.newDevice(), receiver = service.newDevice();
    // Several TLS records and more than one socket read, so the body ends mid-buffer.
    const std::string data = patternBytes(700 * 1024 + 3);
    StoredUpload upload = startUpload(service, sender, data.size());
    const std::string create = "{}";
    const std::string requests = "PUT " + upload.uploadPath +
                                 " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(data.size()) +
                                 "\r\n\r\n" + data +
                                 "POST /api/v1/device/create HTTP/1.1\r\nHost: x\r\nMoravel-Key: " + kApiKey +
                                 "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                                 "Connection: close\r\n\r\n" +
                                 create;
    const std::string answers = tlsExchange(service.port(), service.caFile(), requests);
    EXPECT_EQ(answers.rfind("HTTP/1.1 200", 0), 0u) << answers.substr(0, 200);
    EXPECT_EQ(count(answers, "HTTP/1.1 200 OK\r\n"), 2u) << answers;
    EXPECT_NE(answers.find("\"device_id\""), std::string::npos);

    EXPECT_EQ(
        service.state(sender, true, fileStateBody(upload.key, "complete", upload.files)).json()["state"],
        "complete");
    auto reply =
        service.state(receiver, false, fileStateBody(upload.key, "transfer", Json::nullValue)).json();
    auto got = service.request("GET",
                               replaceAll(reply["file"][0]["url"].asString(), "{SERVER_IP}",
                                          "127.0.0.1:" + std::to_string(service.port())),
                               "", {});
    EXPECT_TRUE(got.body == data) << got.body.size() << " bytes";
}

TEST(ServiceConnection, CutOffAndNonTlsClientsAreDroppedAndTheServiceCarriesOn) {
    ServiceProcess service;
    Device sender = service.newDevice();
    const std::string data = patternBytes(300 * 1024);
    StoredUpload upload = startUpload(service, sender, data.size());

    // Half a body, then the client is gone: what arrived is kept and the next pass resumes there.
    const size_t half = data.size() / 2;
    tlsExchange(service.port(), service.caFile(),
                "PUT " + upload.uploadPath + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                    std::to_string(data.size()) + "\r\n\r\n" + data.substr(0, half),
                true);
    // Plain HTTP on the TLS port gets no HTTP answer, just a closed connection.
    EXPECT_EQ(plainExchange(service.port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n").find("HTTP/"),
              std::string::npos);

    auto again = service.state(sender, true, fileStateBody(upload.key, "transfer", upload.files)).json();
    EXPECT_EQ(again["file"][0]["sent"].asUInt64(), half);
}
