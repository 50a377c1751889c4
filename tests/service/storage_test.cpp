// Stored uploads: upload with resume, downloads, the web page, purge, names as data, restart.
#include "support/eventually.h"
#include "support/service_process.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace servicetest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Upload {
    std::string key, link;
};

std::string resolved(const ServiceProcess& service, const Json::Value& entry) {
    return replaceAll(entry["url"].asString(), "{SERVER_IP}", "127.0.0.1:" + std::to_string(service.port()));
}

// Stores `contents` under an async key: half of the first file in one pass, the rest in a resumed one.
Upload storeFiles(const ServiceProcess& service, const Device& sender,
                  const std::vector<std::pair<std::string, std::string>>& contents, int timeout = 600) {
    Json::Value files(Json::arrayValue);
    for (const auto& [name, data] : contents)
        files.append(fileEntry(name, data.size()));
    Json::Value create;
    create["secure"] = 0;
    create["timeout"] = timeout;
    create["async"] = true;
    create["file"] = files;
    auto created = service.api("key/create", create, sender.token).json();
    Upload upload{created["key"].asString(), created["link"].asString()};

    auto first = service.state(sender, true, fileStateBody(upload.key, "transfer", files)).json();
    EXPECT_EQ(first["state"].asString(), "transfer");
    EXPECT_FALSE(first["passive"].asBool());
    const std::string& data = contents[0].second;
    EXPECT_EQ(service.request("PUT", resolved(service, first["file"][0]), data.substr(0, data.size() / 2), {})
                  .status,
              200);

    auto second = service.state(sender, true, fileStateBody(upload.key, "transfer", files)).json();
    EXPECT_EQ(second["file"][0]["sent"].asUInt64(), data.size() / 2);
    for (Json::ArrayIndex i = 0; i < second["file"].size(); ++i) {
        uint64_t from = second["file"][i]["sent"].asUInt64();
        const std::string& body = contents[i].second;
        std::vector<std::string> headers;
        if (from > 0)
            headers.push_back("Content-Range: bytes " + std::to_string(from) + "-" +
                              std::to_string(body.size()) + "/" + std::to_string(body.size()));
        EXPECT_EQ(
            service.request("PUT", resolved(service, second["file"][i]), body.substr(from), headers).status,
            200);
    }
    EXPECT_EQ(
        service.state(sender, true, fileStateBody(upload.key, "complete", files)).json()["state"].asString(),
        "complete");
    return upload;
}

// What a receiver gets for the key, fetched through the state server.
std::vector<std::string> fetchAll(const ServiceProcess& service, const Device& receiver,
                                  const std::string& key) {
    auto reply = service.state(receiver, false, fileStateBody(key, "transfer", Json::nullValue)).json();
    EXPECT_EQ(reply["state"].asString(), "transfer");
    std::vector<std::string> out;
    for (const auto& entry : reply["file"]) {
        auto got = service.request("GET", resolved(service, entry), "", {});
        EXPECT_EQ(got.status, 200);
        out.push_back(got.body);
    }
    return out;
}

} // namespace

TEST(ServiceStorage, StoredUploadsAreFetchedRepeatedlyUntilPurged) {
    ServiceProcess service({"--purge-interval", "0.2"});
    Device sender = service.newDevice(), first = service.newDevice(), second = service.newDevice();
    const std::string a = patternBytes(200000, 1), b = patternBytes(10, 2);
    Upload upload = storeFiles(service, sender, {{"photos/a.jpg", a}, {"<b>.txt", b}}, 3);

    for (const Device* receiver : {&first, &second, &first}) {
        auto got = fetchAll(service, *receiver, upload.key);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_TRUE(got[0] == a);
        EXPECT_EQ(got[1], b);
    }
    // Resume of a download, and the receiver's report ends its transfer.
    auto reply = service.state(first, false, fileStateBody(upload.key, "transfer", Json::nullValue)).json();
    auto part = service.request("GET", resolved(service, reply["file"][0]), "", {"Range: bytes=1000-"});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.headers["content-range"], "bytes 1000-199999/200000");
    EXPECT_TRUE(part.body == a.substr(1000));
    Json::Value held(Json::arrayValue);
    held.append(fileEntry("photos/a.jpg", a.size()));
    held.append(fileEntry("<b>.txt", b.size()));
    EXPECT_EQ(
        service.state(first, false, fileStateBody(upload.key, "complete", held)).json()["state"].asString(),
        "complete");

    auto page = service.request("GET", upload.link, "", {});
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.headers["content-type"].find("text/html"), std::string::npos);
    EXPECT_NE(page.body.find("photos/a.jpg"), std::string::npos);
    EXPECT_NE(page.body.find("&lt;b&gt;.txt"), std::string::npos);
    EXPECT_EQ(page.body.find("<b>"), std::string::npos);
    size_t href = page.body.find("href=\"/files/");
    ASSERT_NE(href, std::string::npos);
    std::string link = page.body.substr(href + 6, page.body.find('"', href + 6) - href - 6);
    EXPECT_TRUE(isPrefixAndRandomPath(link.substr(0, link.size() - 8), "/files/")) << link;
    EXPECT_TRUE(link.ends_with("/0/a.jpg")) << link;
    auto viaPage = service.request("GET", service.url(link), "", {});
    EXPECT_TRUE(viaPage.body == a);
    EXPECT_EQ(viaPage.headers["content-disposition"], "attachment; filename*=UTF-8''a.jpg");

    // Once the three-second key has lapsed the next purge takes the upload away whole.
    EXPECT_TRUE(testing_support::eventually([&] { return fs::is_empty(service.dataDir() + "/storage"); }));
    EXPECT_EQ(service.request("GET", service.url(link), "", {}).status, 404);
    EXPECT_EQ(service.request("GET", upload.link, "", {}).status, 404);
    EXPECT_EQ(service.state(second, false, fileStateBody(upload.key, "transfer", Json::nullValue))
                  .json()["state"]
                  .asString(),
              "wrong_key");
}

TEST(ServiceStorage, NamesAreDataAndUploadsStayWithinTheirSize) {
    ServiceProcess service;
    Device sender = service.newDevice();
    const std::string data = patternBytes(100);
    Upload upload =
        storeFiles(service, sender, {{"../../escape.txt", data}, {"/etc/passwd", data}, {"up/..", data}});
    for (const auto& entry : fs::recursive_directory_iterator(service.dataDir()))
        EXPECT_EQ(entry.path().string().find("escape"), std::string::npos) << entry.path();
    EXPECT_EQ(fetchAll(service, service.newDevice(), upload.key),
              (std::vector<std::string>{data, data, data}));
    // A name ending in a dot segment still gets a page link that leads to its file.
    const std::string page = service.request("GET", upload.link, "", {}).body;
    const size_t last = page.rfind("href=\"/files/");
    ASSERT_NE(last, std::string::npos);
    const std::string link = page.substr(last + 6, page.find('"', last + 6) - last - 6);
    EXPECT_TRUE(link.ends_with("/2/file")) << link;
    EXPECT_TRUE(service.request("GET", service.url(link), "", {}).body == data);

    // A fresh upload may not write past the size it announced, nor leave a gap.
    Json::Value files(Json::arrayValue);
    files.append(fileEntry("x", 10));
    Json::Value create;
    create["async"] = true;
    create["file"] = files;
    std::string key = service.api("key/create", create, sender.token).json()["key"].asString();
    auto reply = service.state(sender, true, fileStateBody(key, "transfer", files)).json();
    std::string url = resolved(service, reply["file"][0]);
    EXPECT_EQ(service.request("PUT", url, std::string(11, 'x'), {}).status, 416);
    EXPECT_EQ(service.request("PUT", url, "xx", {"Content-Range: bytes 5-10/10"}).status, 416);
    EXPECT_EQ(service.request("PUT", url.substr(0, url.size() - 1) + "9", "x", {}).status, 404);
}

TEST(ServiceStorage, QuotaLimitsWhatAsyncKeysReserve) {
    ServiceProcess service({"--storage-quota", "1000"});
    Device sender = service.newDevice();
    auto create = [&](uint64_t size) {
        Json::Value body;
        body["async"] = true;
        body["file"].append(fileEntry("f", size));
        return service.api("key/create", body, sender.token).status;
    };
    EXPECT_EQ(create(600), 200);
    EXPECT_EQ(create(600), 413);
    EXPECT_EQ(create(400), 200);

    // Sizes whose sums wrap around 64 bits reserve nothing they could sneak past the quota with.
    Json::Value wrapping;
    wrapping["async"] = true;
    wrapping["file"].append(fileEntry("a", uint64_t{1} << 63));
    wrapping["file"].append(fileEntry("b", uint64_t{1} << 63));
    EXPECT_EQ(service.api("key/create", wrapping, sender.token).status, 400);
    EXPECT_EQ(create(UINT64_MAX), 413);
}

// Each device and each account has a quota of its own beside the service's, and what a key declares
// holds only for the upload window: a device that declares much and sends nothing blocks nobody for
// long, and a write that comes later must find room for itself.
TEST(ServiceStorage, QuotasPerDeviceAndAccountHoldDeclaredSizesOnlyForTheUploadWindow) {
    ServiceProcess service({"--storage-quota", "100000", "--device-storage-quota", "600",
                            "--account-storage-quota", "800", "--upload-window", "2"});
    Device hog = service.newDevice(), other = service.newDevice();
    Device first = service.newDevice(), second = service.newDevice();
    service.signIn(first, "ann@example.com");
    service.signIn(second, "ann@example.com");
    std::string lastKey;
    auto create = [&](const Device& device, uint64_t size) {
        Json::Value body;
        body["async"] = true;
        body["file"].append(fileEntry("f", size));
        auto r = service.api("key/create", body, device.token);
        lastKey = r.json()["key"].asString();
        return r.status;
    };
    auto put = [&](const Device& device, const std::string& key, uint64_t declared, const std::string& data) {
        Json::Value files(Json::arrayValue);
        files.append(fileEntry("f", declared));
        auto reply = service.state(device, true, fileStateBody(key, "transfer", files)).json();
        return service.request("PUT", resolved(service, reply["file"][0]), data, {}).status;
    };

    ASSERT_EQ(create(hog, 600), 200);
    const std::string hogKey = lastKey;
    EXPECT_EQ(create(hog, 1), 413); // the device's quota
    ASSERT_EQ(create(other, 1), 200);
    const std::string otherKey = lastKey;
    EXPECT_EQ(create(first, 500), 200);
    EXPECT_EQ(create(second, 400), 413); // the account's quota, over both of its devices
    EXPECT_EQ(create(second, 300), 200);

    // Once the window has passed, the 600 bytes declared and never sent hold nothing.
    EXPECT_TRUE(testing_support::eventually([&] { return create(hog, 600) == 200; }));
    // A late write into the old key needs room of its own, which the new key has taken; others
    // still have theirs.
    EXPECT_EQ(put(hog, hogKey, 600, std::string(10, 'x')), 413);
    EXPECT_EQ(put(other, otherKey, 1, "y"), 200);
}

TEST(ServiceStorage, RestartKeepsDevicesUsersAndStoredKeys) {
    auto service = std::make_unique<ServiceProcess>();
    std::string dataDir = service->dataDir();
    service->addUser("ada", "secret words");
    Device sender = service->newDevice();
    const std::string data = patternBytes(5000);
    Upload upload = storeFiles(*service, sender, {{"kept.bin", data}});
    std::string ca = service->caFile();
    int oldPort = service->port();
    EXPECT_EQ(service->stop(), 0);

    ServiceProcess restarted({}, dataDir);
    EXPECT_EQ(restarted.caFile(), ca);
    Device again = restarted.newDevice(); // a second device proves the first one is still known below
    auto auth = restarted.request("POST", restarted.url("/api/v1/auth/device"), "",
                                  {std::string("Moravel-Key: ") + kApiKey, basicAuth(sender)});
    ASSERT_EQ(auth.status, 200);
    Json::Value user;
    user["user_id"] = "ada";
    user["password"] = "secret words";
    EXPECT_EQ(restarted.api("auth/user", user, auth.json()["access_token"].asString()).status, 200);
    EXPECT_EQ(restarted.api("key/search/" + upload.key, Json::objectValue, again.token).status, 200);
    EXPECT_EQ(fetchAll(restarted, again, upload.key), std::vector<std::string>{data});
    std::string link = replaceAll(upload.link, ":" + std::to_string(oldPort) + "/",
                                  ":" + std::to_string(restarted.port()) + "/");
    EXPECT_EQ(restarted.request("GET", link, "", {}).status, 200);
}
