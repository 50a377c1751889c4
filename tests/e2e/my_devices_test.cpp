// Accounts and the account's devices between trivane-cli processes and the
// reference service: device A works on device B, which runs `listen`.
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <unistd.h>

using namespace e2e;

namespace {

// The same account can be registered in test after test, because each test starts a service of its
// own.
constexpr const char* userId = "tester@example.org";
constexpr const char* password = "correct horse battery";

// A set, because the order in which devices are listed is not part of what the tests check. A
// device listed twice would not show here.
std::set<std::string> deviceIds(const std::vector<std::string>& lines) {
    std::set<std::string> ids;
    for (const auto& device : events(lines, "device"))
        ids.insert(device["device_id"].asString());
    return ids;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One service, one account and two signed-in clients, a and b, each with its own home and shared
// folder. The tests let a act and b answer, and start `listen` on b themselves where it is needed.
class MyDevices : public ::testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<Service>(std::vector<std::string>{"--push-timeout", "2"});
        a = makeClient("a");
        b = makeClient("b");
        const auto registered = a->runWithPassword({"register", userId, "--name", "Tester"}, password);
        ASSERT_EQ(registered.status, 0) << registered.errors;
        // The account is registered once, through a. Signing in from both clients is what puts two
        // devices under it.
        for (Client* client : {a.get(), b.get()}) {
            const auto signedIn = client->runWithPassword({"login", userId}, password);
            ASSERT_EQ(signedIn.status, 0) << signedIn.errors;
        }
        aId = a->deviceId();
        bId = b->deviceId();
        // Two different ids are a precondition of the tests: with equal ones, a set of both would
        // shrink to one entry and a request to b would name a itself.
        ASSERT_FALSE(aId.empty());
        ASSERT_NE(aId, bId);
    }

    // A client whose shared folder is NAME-shared.
    std::unique_ptr<Client> makeClient(const std::string& name) {
        auto client = std::make_unique<Client>(*service, folder.path / (name + "-home"));
        const fs::path conf = client->home() / "trivane" / "cli.conf";
        fs::create_directories(shared(*client));
        // The setting is appended to what the client's configuration already says. The old text is
        // read before writeFile is entered, so rewriting the same file loses nothing.
        writeFile(conf, readFile(conf) + "shared-dir = " + shared(*client).string() + "\n");
        return client;
    }

    // Derived from the home folder's name and placed beside it: a home called a-home gives
    // a-home-shared. Both shared folders thus have the same parent, which the tests for paths
    // outside the share rely on.
    fs::path shared(const Client& client) const {
        return client.home().parent_path() / (client.home().filename().string() + "-shared");
    }

    // Starts `listen --json` and waits until it polls.
    std::unique_ptr<Process> listenOn(const Client& client) {
        // A request sent before the device polls could miss it, so this returns after the
        // "listening" event. The check is an EXPECT because an ASSERT cannot be used in a function
        // that returns a value. Callers keep the process to read its later events.
        auto process = client.start({"listen", "--json"});
        EXPECT_TRUE(waitForEvent(*process, "listening", 30s)) << process->errorText();
        return process;
    }

    // Members are destroyed in reverse order: the clients go before the service they were made
    // with, and the folder that holds their homes goes last.
    TempFolder folder;
    std::unique_ptr<Service> service;
    std::unique_ptr<Client> a, b;
    std::string aId, bId;
};

} // namespace

TEST_F(MyDevices, OnlyTheRightPasswordSignsIn) {
    // Comes from the other client and with another password: the user id alone decides that it is
    // taken.
    const auto taken = b->runWithPassword({"register", userId}, "another password");
    EXPECT_EQ(taken.status, 1);
    EXPECT_TRUE(contains(taken.errors, "that user id is taken")) << taken.errors;

    // SetUp has signed this client in, so the failed attempt also shows what happens to a session
    // that was valid until then.
    const auto wrong = a->runWithPassword({"login", userId}, "wrong password");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(contains(wrong.errors, "wrong user id or password")) << wrong.errors;
    // The earlier session is gone, not just unused.
    EXPECT_FALSE(contains(readFile(a->home() / "trivane" / "device.json"), "user_token"));
    const auto listed = a->run({"devices"});
    EXPECT_EQ(listed.status, 1);
    EXPECT_TRUE(contains(listed.errors, "trivane-cli login")) << listed.errors;

    // The right password works straight after the wrong one, and the account commands come back
    // with it.
    ASSERT_EQ(a->runWithPassword({"login", userId}, password).status, 0);
    EXPECT_EQ(a->run({"devices"}).status, 0);
}

TEST_F(MyDevices, DeviceListAndNearbySearchShowTheOtherDevice) {
    const auto listed = a->run({"devices", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.errors;
    EXPECT_EQ(deviceIds(listed.lines), (std::set<std::string>{aId, bId}));

    // Both devices publish themselves before either one searches, so neither result depends on
    // which client went first.
    for (const Client* client : {a.get(), b.get()})
        ASSERT_EQ(client->run({"nearby", "--publish"}).status, 0);
    // The search runs in both directions. Each one must find the other device and leave out the
    // one that searches, unlike the device list above, which holds both.
    const struct {
        const Client* searcher;
        std::string self, other;
    } searches[] = {{a.get(), aId, bId}, {b.get(), bId, aId}};
    for (const auto& search : searches) {
        const auto found = search.searcher->run({"nearby", "--json"});
        ASSERT_EQ(found.status, 0) << found.errors;
        EXPECT_EQ(deviceIds(found.lines), std::set<std::string>{search.other})
            << "searched by " << search.self;
    }
}

TEST_F(MyDevices, KeyPushedToTheOtherDeviceArrivesOnItsChannel) {
    // The channel is open before anything is pushed.
    auto listening = listenOn(*b);
    writeFile(folder.path / "note.txt", "note\n");
    // This process is not waited for: the test needs its key, not a finished transfer, and the
    // sender stays in scope while the key is pushed.
    auto sending = a->start({"send", "--json", (folder.path / "note.txt").string()});
    const auto key = waitForEvent(*sending, "key", 30s);
    ASSERT_TRUE(key) << sending->errorText();
    const std::string sentKey = (*key)["key"].asString();

    const auto pushed = a->run({"push", sentKey, bId});
    ASSERT_EQ(pushed.status, 0) << pushed.errors;
    // The key must come out of the listening process unchanged. A push that ends with status 0
    // does not show by itself that it arrived.
    const auto arrived = waitForEvent(*listening, "pushed_key", 20s);
    ASSERT_TRUE(arrived) << listening->errorText();
    EXPECT_EQ((*arrived)["key"].asString(), sentKey);
}

TEST_F(MyDevices, OtherDevicesSharedFolderIsListedFetchedAndFilled) {
    const fs::path remote = shared(*b), local = shared(*a);
    writeFile(remote / "top.txt", "top\n");
    writeFile(remote / "docs" / "a.txt", "a\n");
    writeFile(remote / "docs" / "b.bin", randomBytes(200000, 7));
    writeFile(remote / "docs" / "deep" / "c.txt", "c\n");
    // Lies right beside b's shared folder, so "/../outside.txt" seen from that folder's root leads
    // to an existing file. The later failure is then a refusal and not a missing file.
    writeFile(b->home().parent_path() / "outside.txt", "not shared\n");
    auto listening = listenOn(*b);

    // A listing goes one level deep: "/" shows docs but not its files, and "/docs" shows deep but
    // not c.txt. Paths are given from the root of the shared folder, with "f" for a file and "d"
    // for a folder.
    const struct {
        std::string folder;
        std::set<std::pair<std::string, std::string>> entries; // path, type
    } listings[] = {
        {"/", {{"/top.txt", "f"}, {"/docs", "d"}}},
        {"/docs", {{"/docs/a.txt", "f"}, {"/docs/b.bin", "f"}, {"/docs/deep", "d"}}},
    };
    for (const auto& listing : listings) {
        const auto listed = a->run({"ls", bId, listing.folder, "--json"}, 60s);
        ASSERT_EQ(listed.status, 0) << listing.folder << ": " << listed.errors;
        std::set<std::pair<std::string, std::string>> seen;
        for (const auto& entry : events(listed.lines, "entry"))
            seen.insert({entry["path"].asString(), entry["type"].asString()});
        EXPECT_EQ(seen, listing.entries) << listing.folder;
    }

    // Without --to the files land in a's own shared folder, and under their bare names:
    // /docs/b.bin becomes b.bin.
    const auto fetched = a->run({"get", bId, "/docs/a.txt", "/docs/b.bin"}, 60s);
    ASSERT_EQ(fetched.status, 0) << fetched.errors;
    EXPECT_EQ(listTree(local), (std::vector<std::string>{"a.txt", "b.bin"}));
    EXPECT_EQ(readFile(local / "b.bin"), readFile(remote / "docs" / "b.bin"));

    const fs::path album = folder.path / "album";
    writeFile(album / "one.jpg", randomBytes(100000, 8));
    writeFile(album / "sub" / "two.jpg", randomBytes(5000, 9));
    // The destination is taken relative to b's shared folder, and the sent folder keeps its name
    // below it, so sub/two.jpg ends up as inbox/album/sub/two.jpg.
    const auto put = a->run({"put", bId, album.string(), "--to", "inbox"}, 60s);
    ASSERT_EQ(put.status, 0) << put.errors;
    EXPECT_EQ(treeDifference(album, remote / "inbox" / "album"), "");

    const auto outside = a->run({"get", bId, "/../outside.txt"}, 60s);
    EXPECT_EQ(outside.status, 1);
    EXPECT_TRUE(contains(outside.errors, "nothing was fetched")) << outside.errors;
    // The same two files as before the refused request, so nothing was written before it failed.
    EXPECT_EQ(listTree(local), (std::vector<std::string>{"a.txt", "b.bin"}));
}

// The stranger uses the same service and is listening, so the requests do not fail because the
// device is away. What differs is the account.
TEST_F(MyDevices, DeviceOfAnotherAccountIsRefused) {
    auto stranger = makeClient("c");
    ASSERT_EQ(stranger->runWithPassword({"register", "other@example.org"}, password).status, 0);
    ASSERT_EQ(stranger->runWithPassword({"login", "other@example.org"}, password).status, 0);
    writeFile(shared(*stranger) / "private.txt", "private\n");
    writeFile(folder.path / "gift.txt", "gift\n");
    auto listening = listenOn(*stranger);

    const std::string id = stranger->deviceId();
    // One request of each kind: list, fetch and send.
    const std::vector<std::vector<std::string>> requests = {
        {"ls", id, "/"}, {"get", id, "/private.txt"}, {"put", id, (folder.path / "gift.txt").string()}};
    for (const auto& request : requests) {
        const auto refused = a->run(request, 30s);
        EXPECT_EQ(refused.status, 1) << request[0];
    }
    // Nothing came in and nothing went out: a's folder is still empty, and the stranger's holds
    // its own file without the gift.
    EXPECT_TRUE(listTree(shared(*a)).empty());
    EXPECT_EQ(listTree(shared(*stranger)), std::vector<std::string>{"private.txt"});
    EXPECT_TRUE(events(listening->outputLines(), "request").empty()) << "the stranger was never asked";
}

TEST_F(MyDevices, SignInWhileTheServiceIsDownFailsAndKeepsNoSession) {
    // The service goes away; the client still trusts its authority.
    const fs::path ca = service->caFile;
    const std::string authority = readFile(ca);
    service.reset();
    // With the authority file in place the sign-in has to fail on the connection, which is the
    // message checked below, and not on a file that cannot be read.
    writeFile(ca, authority);
    const auto offline = a->runWithPassword({"login", userId}, password);
    EXPECT_EQ(offline.status, 1) << "no sign-in happened";
    EXPECT_TRUE(contains(offline.errors, "could not be reached")) << offline.errors;
    // The session from SetUp must be gone although no answer ever came.
    EXPECT_FALSE(contains(readFile(a->home() / "trivane" / "device.json"), "user_token"))
        << "the old session is not kept under the new sign-in";
}

TEST_F(MyDevices, PutOutsideTheOtherDevicesSharedFolderIsRefusedAtOnce) {
    auto listening = listenOn(*b);
    writeFile(folder.path / "gift.txt", "gift\n");
    // Without the refusal reaching it, the sender would wait until its key expires.
    const auto put = a->run({"put", bId, (folder.path / "gift.txt").string(), "--to", "/../outside"}, 60s);
    EXPECT_EQ(put.status, 1);
    EXPECT_TRUE(contains(put.errors, "refused")) << put.errors;
    // The refusal is checked at both ends: a's command has failed above, and b reports the request
    // it turned down and who sent it.
    const auto answered = waitForEvent(*listening, "request", 20s);
    ASSERT_TRUE(answered) << listening->errorText();
    EXPECT_FALSE((*answered)["ok"].asBool());
    EXPECT_EQ((*answered)["device_id"].asString(), aId);
    // Asserted before the first element is read. The refused path is reported as it was asked for,
    // not resolved.
    ASSERT_EQ((*answered)["refused"].size(), 1u);
    EXPECT_EQ((*answered)["refused"][0].asString(), "/../outside");
    // This is where the path would have led, one level above the shared folder. The folder itself
    // must be empty too, so the file was not put somewhere else inside it.
    EXPECT_FALSE(fs::exists(shared(*b).parent_path() / "outside"));
    EXPECT_TRUE(listTree(shared(*b)).empty());
}

TEST(VersionCheck, ReportsWhetherTheServiceRequiresANewerClient) {
    // One required version makes the client too old and one does not. The command ends with status
    // 0 in both cases: a needed update is a result to report, not a failure.
    const struct {
        const char* required;
        const char* message;
        bool needUpdate;
    } cases[] = {{"99.0", "Please update to 99.0", true}, {"0.0.1", "", false}};
    for (const auto& c : cases) {
        // Adds the required version to the failure messages of this round.
        SCOPED_TRACE(c.required);
        TempFolder folder;
        // The requirement is given when the service starts, so each case needs a new service, and
        // a new client made for it.
        Service service({"--required-version", c.required, "--update-message", c.message});
        Client client(service, folder.path / "home");
        const auto checked = client.run({"version", "--json"}, 30s);
        ASSERT_EQ(checked.status, 0) << checked.errors;
        const auto version = events(checked.lines, "version");
        ASSERT_EQ(version.size(), 1u);
        EXPECT_EQ(version[0]["required_version"].asString(), c.required);
        EXPECT_EQ(version[0]["update_message"].asString(), c.message);
        EXPECT_EQ(version[0]["need_update"].asBool(), c.needUpdate);
    }
}

TEST(ExpiredSignIn, EndsTheSessionInsteadOfKeepingTheDeviceTokenAsTheUsers) {
    TempFolder folder;
    // The service counts lifetimes in whole seconds, so a token lives between two and three: the
    // user's token is surely gone after the wait, and the device's renewed one lasts long enough
    // for the next request even on a slow (sanitized, loaded) run.
    Service service({"--token-lifetime", "3"});
    Client client(service, folder.path / "home");
    ASSERT_EQ(client.runWithPassword({"register", userId}, password).status, 0);
    ASSERT_EQ(client.runWithPassword({"login", userId}, password).status, 0);
    // 3.1 seconds, just over the lifetime of three given above.
    std::this_thread::sleep_for(3100ms);

    // The client keeps no password, so the renewed token is the device's: a
    // command that a device may run still works, but the user's session is over.
    const auto searched = client.run({"nearby", "--json"}, 60s);
    // The expiry is told on the error stream while the search itself succeeds, so a script still
    // gets its output.
    EXPECT_EQ(searched.status, 0) << searched.errors;
    EXPECT_TRUE(contains(searched.errors, "sign-in has expired")) << searched.errors;
    EXPECT_FALSE(contains(readFile(client.home() / "trivane" / "device.json"), "user_token"));
    EXPECT_FALSE(contains(readFile(client.home() / "trivane" / "device.json"), userId));
    // Listing the account's devices needs the user, so the device's renewed token is not enough
    // and a new login is asked for.
    const auto again = client.run({"devices"}, 60s);
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(contains(again.errors, "trivane-cli login")) << again.errors;
}
