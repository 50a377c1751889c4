// A cluster (scripts/cluster: three nodes on one PostgreSQL server behind HAProxy) losing a node
// to kill -9 under load, and its database server stopped and started again under load. Run by
// with-postgres.sh with TRIVANE_TEST_CLUSTER naming scripts/cluster (service_cluster_faults).
#include "support/process.h"
#include "support/service_process.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace servicetest;
using namespace std::chrono_literals;

namespace {

struct Node {
    int port = 0;
    pid_t pid = -1;
};

class Cluster {
public:
    Cluster() {
        const char* script = std::getenv("TRIVANE_TEST_CLUSTER");
        if (!script || !*script)
            throw std::runtime_error("run under with-postgres.sh with TRIVANE_TEST_CLUSTER set");
        process_ = std::make_unique<e2e::Process>(
            std::vector<std::string>{script, "--service", TRIVANE_SERVICE_BINARY, "--", "--api-key", kApiKey,
                                     "--use-request-address"});
        if (!process_->waitForLine([](const std::string& l) { return l == "ready"; }, 120s))
            throw std::runtime_error("the cluster did not start: " + process_->errorText());
        std::string ca;
        int apiPort = 0;
        for (const auto& line : process_->outputLines()) {
            if (line.starts_with("api: "))
                apiPort = std::stoi(line.substr(line.rfind(':') + 1));
            else if (line.starts_with("ca-file: "))
                ca = line.substr(9);
            else if (line.starts_with("node: ")) {
                const auto colon = line.rfind(':'), space = line.rfind(' ');
                nodes.push_back({std::stoi(line.substr(colon + 1, space - colon - 1)),
                                 static_cast<pid_t>(std::stol(line.substr(space + 1)))});
            }
        }
        api = std::make_unique<ServiceProcess>(ServiceProcess::Running{apiPort, ca});
        for (const auto& n : nodes)
            direct.push_back(std::make_unique<ServiceProcess>(ServiceProcess::Running{n.port, ca}));
    }
    ~Cluster() {
        process_->signal(SIGTERM);
        process_->wait(60s);
    }
    // The node a "server" URL names; -1 for none of them.
    int nodeOf(const std::string& server) const {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (server == "https://127.0.0.1:" + std::to_string(nodes[i].port) + "/transfer/")
                return static_cast<int>(i);
        return -1;
    }

    std::unique_ptr<ServiceProcess> api; // the balancer
    std::vector<Node> nodes;
    std::vector<std::unique_ptr<ServiceProcess>> direct; // each node at its own address

private:
    std::unique_ptr<e2e::Process> process_;
};

Json::Value createBody() {
    Json::Value create;
    create["secure"] = 0;
    create["async"] = false;
    create["file"] = oneFileList();
    return create;
}

Json::Value stateBody(const std::string& key) {
    Json::Value body = fileStateBody(key, "transfer", oneFileList());
    body["network_type"] = "lan";
    body["listen_port"] = 8080;
    return body;
}

struct Made {
    std::string key;
    int node = -1;
};

// The key is found through the balancer, names its node, and its two sides meet there.
void expectWorks(const Cluster& cluster, const Made& made, const Device& sender, const Device& receiver) {
    const auto found = cluster.api->api("key/search/" + made.key, Json::Value(), receiver.token);
    ASSERT_EQ(found.status, 200) << made.key;
    EXPECT_EQ(cluster.nodeOf(found.json()["server"].asString()), made.node) << made.key;
    const ServiceProcess& owner = *cluster.direct[static_cast<size_t>(made.node)];
    auto held =
        std::async(std::launch::async, [&] { return owner.state(sender, true, stateBody(made.key)); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(owner.state(receiver, false, stateBody(made.key)).json()["state"].asString(), "transfer")
        << made.key;
    EXPECT_EQ(held.get().json()["state"].asString(), "transfer") << made.key;
}

// Key creations through the balancer from a few threads until `stop`; what was acknowledged.
std::vector<Made> burst(const Cluster& cluster, const Device& owner, std::atomic<bool>& stop,
                        std::atomic<int>& refused) {
    std::mutex lock;
    std::vector<Made> made;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!stop) {
                const auto created = cluster.api->api("key/create", createBody(), owner.token);
                if (created.status != 200) {
                    ++refused;
                    continue;
                }
                std::lock_guard g(lock);
                made.push_back(
                    {created.json()["key"].asString(), cluster.nodeOf(created.json()["server"].asString())});
            }
        });
    }
    for (auto& t : threads)
        t.join();
    return made;
}

} // namespace

TEST(ClusterFaults, ANodeKilledUnderLoadLosesOnlyItsOwnSessions) {
    Cluster cluster;
    ASSERT_EQ(cluster.nodes.size(), 3u);
    Device sender = cluster.api->newDevice(), receiver = cluster.api->newDevice();

    // A transfer owned by the node about to die: its sender waits there for a receiver.
    Made doomed;
    for (int i = 0; i < 20 && doomed.node != 0; ++i) {
        const auto created = cluster.api->api("key/create", createBody(), sender.token);
        doomed = {created.json()["key"].asString(), cluster.nodeOf(created.json()["server"].asString())};
    }
    ASSERT_EQ(doomed.node, 0) << "the balancer never chose the first node";
    auto waiting = std::async(std::launch::async,
                              [&] { return cluster.direct[0]->state(sender, true, stateBody(doomed.key)); });

    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    auto made = std::async(std::launch::async, [&] { return burst(cluster, sender, stop, refused); });
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(::kill(cluster.nodes[0].pid, SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();

    // The dead node's waiting sender learns at once that its server is gone, not at a time-out.
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "the held request hung";
    EXPECT_EQ(waiting.get().status, 0);
    // Its receiver is sent to the dead node and fails there as plainly.
    const auto found = cluster.api->api("key/search/" + doomed.key, Json::Value(), receiver.token);
    ASSERT_EQ(found.status, 200);
    EXPECT_EQ(cluster.nodeOf(found.json()["server"].asString()), 0);
    EXPECT_EQ(cluster.direct[0]->state(receiver, false, stateBody(doomed.key)).status, 0);

    // A new send works at once: the balancer passes the dead node over.
    const auto again = cluster.api->api("key/create", createBody(), sender.token);
    ASSERT_EQ(again.status, 200);
    const Made fresh{again.json()["key"].asString(), cluster.nodeOf(again.json()["server"].asString())};
    EXPECT_NE(fresh.node, 0);
    expectWorks(cluster, fresh, sender, receiver);
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 10s);

    std::this_thread::sleep_for(1s);
    stop = true;
    const auto acknowledged = made.get();
    // Only what was in flight to the dying node may have failed; nothing acknowledged is lost.
    EXPECT_LT(refused.load(), 10);
    int onSurvivors = 0;
    for (const auto& m : acknowledged) {
        ASSERT_NE(m.node, -1) << m.key;
        if (m.node == 0)
            continue;
        ++onSurvivors;
        // Every few is enough to show it; all of them are looked up.
        const auto search = cluster.api->api("key/search/" + m.key, Json::Value(), receiver.token);
        EXPECT_EQ(search.status, 200) << m.key;
        if (onSurvivors % 10 == 1)
            expectWorks(cluster, m, sender, receiver);
    }
    EXPECT_GT(onSurvivors, 5);
}

TEST(ClusterFaults, ADatabaseStoppedAndStartedUnderLoadIsReconnected) {
    Cluster cluster;
    Device sender = cluster.api->newDevice(), receiver = cluster.api->newDevice();
    const char* folder = std::getenv("TRIVANE_TEST_PG_HOST");
    const char* bin = std::getenv("TRIVANE_TEST_PG_BIN");
    ASSERT_TRUE(folder && bin);
    const std::string asOwner = ::geteuid() == 0 ? "runuser -u nobody -- " : "";
    const std::string pgctl = asOwner + bin + "/pg_ctl -D " + folder + "/data -w -s ";

    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    auto made = std::async(std::launch::async, [&] { return burst(cluster, sender, stop, refused); });
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(std::system((pgctl + "-m fast stop").c_str()), 0);
    std::this_thread::sleep_for(2s);
    EXPECT_NE(cluster.api->api("key/create", createBody(), sender.token).status, 200);
    ASSERT_EQ(std::system((pgctl + "-l " + folder + "/server.log start").c_str()), 0);
    const auto started = std::chrono::steady_clock::now();

    // Every node answers again without a restart.
    for (size_t n = 0; n < cluster.direct.size(); ++n) {
        long status = 0;
        while (status != 200 && std::chrono::steady_clock::now() - started < 20s) {
            status = cluster.direct[n]->api("key/create", createBody(), sender.token).status;
            if (status != 200)
                std::this_thread::sleep_for(200ms);
        }
        EXPECT_EQ(status, 200) << "node " << n << " did not reconnect";
    }
    std::this_thread::sleep_for(1s);
    stop = true;
    const auto acknowledged = made.get();
    EXPECT_GT(refused.load(), 0) << "the stop went unnoticed";
    ASSERT_FALSE(acknowledged.empty());
    // A key acknowledged before or after the stop is there, and works.
    expectWorks(cluster, acknowledged.front(), sender, receiver);
    expectWorks(cluster, acknowledged.back(), sender, receiver);
    for (const auto& m : acknowledged)
        EXPECT_EQ(cluster.api->api("key/search/" + m.key, Json::Value(), receiver.token).status, 200)
            << m.key;
}
