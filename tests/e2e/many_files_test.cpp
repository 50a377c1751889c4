// A folder of many small files, sent and received whole: the list the key was made with is taken
// by every state request, in each route the service can choose. A list longer than the service
// takes is refused in words before any key is shown.
#include "support/fake_auth_service.h"
#include "support/harness.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

using namespace e2e;

namespace {

class ManyFiles : public ::testing::TestWithParam<const char*> {
protected:
    TempFolder folder;
};

} // namespace

// Under AddressSanitizer every file costs many times more: a quarter of the list still takes
// every path, while the plain build keeps the count whose state requests were once refused.
#if defined(__SANITIZE_ADDRESS__)
constexpr int manyFiles = 5000;
#else
constexpr int manyFiles = 20000;
#endif

TEST_P(ManyFiles, TwentyThousandSmallFilesArrive) {
    constexpr int count = manyFiles;
    const fs::path sent = folder.path / "source" / "many";
    for (int i = 0; i < count; ++i)
        writeFile(sent / std::to_string(i / 1000) / ("f" + std::to_string(i)), std::to_string(i));
    Service service({"--mode", GetParam()});
    Client sender(service, folder.path / "sender-home"), receiver(service, folder.path / "receiver-home");

    auto sending = sender.start({"send", "--json", sent.string()});
    const auto key = waitForEvent(*sending, "key", 120s);
    ASSERT_TRUE(key) << sending->errorText();
    const auto received = receiver.run(
        {"receive", (*key)["key"].asString(), "--to", (folder.path / "in").string(), "--json"}, 300s);
    ASSERT_EQ(received.status, 0) << received.errors;
    EXPECT_EQ(sending->wait(60s).value_or(-1), 0) << sending->errorText();
    const auto end = events(received.lines, "end");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0]["files"].asInt(), count);
    EXPECT_EQ(treeDifference(sent, folder.path / "in" / "many"), "");
}

INSTANTIATE_TEST_SUITE_P(Routes, ManyFiles, ::testing::Values("receiver-passive", "relay"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// The service's refusal of a list for its length, in the words of both counts, and no key.
TEST(ManyFilesRefused, TheSenderSaysHowManyFilesAndTheMostTheServiceTakes) {
    TempFolder folder;
    testing_support::FakeAuthService fake;
    fake.server.on(
        "/api/v1/key/create",
        testing_support::answer(413, R"({"error":"too_many_files","files":100001,"max_files":100000})"));
    // A client of a real service, pointed at the one that refuses instead.
    const Service unused;
    const Client sender(unused, folder.path / "home");
    writeFile(folder.path / "home" / "trivane" / "cli.conf",
              "server = 127.0.0.1:" + std::to_string(fake.server.port()) +
                  "\nca-file = " + testing_support::testCertificates().caFile + "\nlocal-ports = 0\n");
    writeFile(folder.path / "a.txt", "a");
    for (const bool json : {false, true}) {
        std::vector<std::string> arguments = {"send", (folder.path / "a.txt").string()};
        if (json)
            arguments.push_back("--json");
        const auto sent = sender.run(arguments, 60s);
        EXPECT_EQ(sent.status, 1);
        EXPECT_NE(sent.errors.find("too many files: 100001, the service accepts at most 100000"),
                  std::string::npos)
            << sent.errors;
        if (json) {
            EXPECT_TRUE(events(sent.lines, "key").empty()) << "no key was shown";
        }
    }
    EXPECT_TRUE(fake.server.requestsTo("/transfer/*").empty());
}
