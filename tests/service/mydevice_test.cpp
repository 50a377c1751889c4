// Requests between two devices of one account: keys, push messages, request details and who may see them.
#include "support/service_process.h"

#include <gtest/gtest.h>

using namespace servicetest;

namespace {

// Four devices on one running service: laptop and desktop share an account, stranger has another,
// and unsigned_ is registered but left without a user. The service is held by reference, so it
// must be declared before the Account and outlive it.
struct Account {
    explicit Account(ServiceProcess& s)
        : service(s), laptop(s.newDevice("laptop")), desktop(s.newDevice("desktop")),
          stranger(s.newDevice("stranger")), unsigned_(s.newDevice("not signed in")) {
        s.signIn(laptop, "ada@example.org");
        s.signIn(desktop, "ada@example.org");
        s.signIn(stranger, "bob@example.org");
    }
    ServiceProcess& service;
    Device laptop, desktop, stranger, unsigned_;
};

// Builds the file list of a mydevice request, so paths({"x.txt"}, true) gives [{"path": "x.txt",
// "size": 5}]. Starting from arrayValue keeps an empty list an array instead of null. The tests
// ask for sizes when the caller sends files and leave them out when it fetches.
Json::Value paths(std::initializer_list<const char*> list, bool withSizes) {
    Json::Value file(Json::arrayValue);
    for (const char* p : list) {
        Json::Value f;
        f["path"] = p;
        if (withSizes)
            f["size"] = 5;
        file.append(f);
    }
    return file;
}

// Body for key/update, sent once the device holding the files is ready to offer them. Entries
// carry "name" here, not "path" as in the request. The first append turns the null "file" into an
// array, so an empty list would leave the field out.
Json::Value registration(std::initializer_list<const char*> names) {
    Json::Value body;
    body["secure"] = 0;
    body["async"] = false;
    for (const char* n : names) {
        Json::Value f;
        f["name"] = n;
        f["size"] = 5;
        body["file"].append(f);
    }
    return body;
}

Json::Value stateBody(const std::string& key) {
    Json::Value body;
    body["key"] = key;
    body["state"] = "transfer";
    body["listen_port"] = 0;
    return body;
}

} // namespace

// Follows a fetch from start to end: the desktop asks, the laptop is told by push, reads the
// details and registers its files under the same key, and only then does the desktop's search
// succeed.
TEST(ServiceMyDevices, FetchRequestReachesTheOwningDeviceAndIsSeenByThoseTwoOnly) {
    ServiceProcess service({"--push-timeout", "2"});
    Account a(service);
    Json::Value fetch;
    fetch["peer_device_id"] = a.laptop.id;
    fetch["file"] = paths({"/a.txt", "/docs/b.pdf"}, false);
    auto opened = service.api("mydevice/download", fetch, a.desktop.token);
    ASSERT_EQ(opened.status, 200);
    const std::string key = opened.json()["key"].asString();
    ASSERT_FALSE(key.empty());

    Json::Value expectedPush;
    expectedPush["action"] = "upload";
    expectedPush["key"] = key;
    // Comparing the whole reply also fails on an extra field, not just on a wrong action or key.
    EXPECT_EQ(service.pushPoll(a.laptop.token).json(), expectedPush);

    // The fetching device waits for the files longer than the wrong-key limit allows; that is no guessing.
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(service.api("key/search/" + key, Json::Value(), a.desktop.token).status, 404) << i;

    // The laptop learns here what to offer and who asked, as the push carried only the action and
    // the key.
    auto info = service.api("mydevice/download/info/" + key, Json::Value(), a.laptop.token);
    ASSERT_EQ(info.status, 200);
    EXPECT_EQ(info.json()["file"], fetch["file"]);
    EXPECT_EQ(info.json()["req_device"]["device_id"].asString(), a.desktop.id);
    EXPECT_EQ(info.json()["req_device"]["profile_name"].asString(), "desktop");
    EXPECT_EQ(info.json()["req_device"]["os_type"].asString(), "linux");

    // These run before the laptop registers, so the key is still waiting. Every row posts the same
    // registration body, even to the info and search endpoints, and the key/update below shows
    // that the refused registration did not use up the key.
    struct Case {
        const char* what;
        std::string endpoint;
        const Device& device;
        long status;
    } refused[] = {
        {"details for the asking device", "mydevice/download/info/", a.desktop, 404},
        {"details of the other kind", "mydevice/upload/info/", a.laptop, 404},
        {"details for another account", "mydevice/download/info/", a.stranger, 404},
        {"registration by the asking device", "key/update/", a.desktop, 403},
        {"search by another account", "key/search/", a.stranger, 404},
    };
    for (const auto& c : refused)
        EXPECT_EQ(service.api(c.endpoint + key, registration({"a.txt"}), c.device.token).status, c.status)
            << c.what;

    // Registration turns the desktop's search for this key from 404 to 200.
    ASSERT_EQ(service.api("key/update/" + key, registration({"a.txt", "b.pdf"}), a.laptop.token).status, 200);
    auto found = service.api("key/search/" + key, Json::Value(), a.desktop.token);
    ASSERT_EQ(found.status, 200);
    EXPECT_EQ(found.json()["key"].asString(), key);
    EXPECT_FALSE(found.json()["server"].asString().empty());
    // For the stranger the refusal is read from the state field of the reply, not from the HTTP
    // status.
    EXPECT_EQ(service.state(a.stranger, false, stateBody(key)).json()["state"].asString(), "wrong_key");
}

// The opposite direction: the caller holds the files, so the laptop both opens the request and
// registers, while the desktop gets the push and may read the details.
TEST(ServiceMyDevices, SendRequestTellsTheReceivingDeviceItsFolderAndSender) {
    ServiceProcess service;
    Account a(service);
    Json::Value send;
    send["peer_device_id"] = a.desktop.id;
    send["dest_dir"] = "/inbox";
    send["file"] = paths({"x.txt"}, true);
    auto opened = service.api("mydevice/upload", send, a.laptop.token);
    ASSERT_EQ(opened.status, 200);
    const std::string key = opened.json()["key"].asString();

    Json::Value expectedPush;
    expectedPush["action"] = "download";
    expectedPush["key"] = key;
    EXPECT_EQ(service.pushPoll(a.desktop.token).json(), expectedPush);

    EXPECT_EQ(service.api("mydevice/upload/info/" + key, Json::Value(), a.laptop.token).status, 404);
    auto info = service.api("mydevice/upload/info/" + key, Json::Value(), a.desktop.token);
    ASSERT_EQ(info.status, 200);
    EXPECT_EQ(info.json()["dest_dir"].asString(), "/inbox");
    EXPECT_EQ(info.json()["req_device"]["device_id"].asString(), a.laptop.id);
    EXPECT_EQ(info.json()["req_device"]["profile_name"].asString(), "laptop");

    // The push alone does not make the key searchable; the sender has to register first.
    EXPECT_EQ(service.api("key/search/" + key, Json::Value(), a.desktop.token).status, 404);
    ASSERT_EQ(service.api("key/update/" + key, registration({"x.txt"}), a.laptop.token).status, 200);
    EXPECT_EQ(service.api("key/search/" + key, Json::Value(), a.desktop.token).status, 200);
}

// Each row spoils one thing in a request. The two 400 rows use a valid caller and peer, so only
// the file list can be the cause.
TEST(ServiceMyDevices, RequestsNeedTwoDevicesOfTheCallersAccount) {
    ServiceProcess service;
    Account a(service);
    // A valid device token with no user behind it gives 401, whereas a peer without a user gives
    // 403.
    const std::string deviceOnlyToken = service.newDevice().token;
    struct Case {
        const char* what;
        std::string endpoint;
        std::string token;
        std::string peer;
        Json::Value file;
        long status;
    } cases[] = {
        {"peer of another account", "mydevice/download", a.laptop.token, a.stranger.id, paths({"/a"}, false),
         403},
        {"caller of another account", "mydevice/upload", a.stranger.token, a.laptop.id, paths({"a"}, true),
         403},
        {"peer not signed in", "mydevice/upload", a.laptop.token, a.unsigned_.id, paths({"a"}, true), 403},
        {"the caller itself", "mydevice/download", a.laptop.token, a.laptop.id, paths({"/a"}, false), 403},
        {"unknown peer", "mydevice/download", a.laptop.token, "no-such-device", paths({"/a"}, false), 403},
        {"caller without a user", "mydevice/download", deviceOnlyToken, a.laptop.id, paths({"/a"}, false),
         401},
        {"no files", "mydevice/download", a.laptop.token, a.desktop.id, Json::Value(), 400},
        {"file list of texts", "mydevice/upload", a.laptop.token, a.desktop.id, Json::Value("a"), 400},
    };
    for (const auto& c : cases) {
        Json::Value body;
        body["peer_device_id"] = c.peer;
        // A null file leaves the field out altogether, which is what the "no files" row tests; the
        // text "a" is not null and is sent as it is.
        if (!c.file.isNull())
            body["file"] = c.file;
        EXPECT_EQ(service.api(c.endpoint, body, c.token).status, c.status) << c.what;
    }
}
