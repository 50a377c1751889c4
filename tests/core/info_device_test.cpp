// Device, network and location descriptions: on the known adapters of a network namespace, and
// through a substitute system for the cases it can't show.
#include "info/DeviceInfo.h"
#include "info/LocationInfo.h"
#include "info/NetworkInfo.h"
#include "platform/AddressChoice.h"
#include "platform/SystemInfo.h"
#include "task/Hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Moravel;
using platform::HardwareAddress;

namespace {

// Answers with whatever a test puts in its members. Left alone, it describes a machine with no
// adapter, no address and no Wi-Fi.
class SubstituteSystem : public platform::SystemInfo {
public:
    std::optional<HardwareAddress> mac, bssid;
    std::string ip;
    std::optional<HardwareAddress> firstHardwareAddress() const override { return mac; }
    std::string preferredIPv4() const override { return ip; }
    std::optional<HardwareAddress> wifiBssid() const override { return bssid; }
    std::string osName() const override { return "Test OS 1"; }
    std::string osType() const override { return "linux"; }
    // Empty on purpose: the expected requests below have no manufacturer, which shows that empty
    // texts are left out.
    std::string manufacturer() const override { return ""; }
};

// Installs a substitute for one scope and removes it even when an assertion leaves the test early.
// It hands over a pointer, so the system must be declared first and outlive this object.
struct Substituted {
    explicit Substituted(const platform::SystemInfo& system) { platform::setSystemInfo(&system); }
    ~Substituted() { platform::setSystemInfo(nullptr); }
};

// The facts of a network namespace whose adapters are known: a veth pair with fixed indexes,
// hardware addresses and one IPv4 address. Runs in a child process, which alone enters the
// namespace; its findings come back as lines on a pipe. Creating a namespace needs root.
TEST(DeviceInfo, KnownAdaptersOfANetworkNamespace) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        // The child makes no test assertions, since their results would be lost with it. Each
        // outcome, good or bad, becomes text that the parent checks.
        std::string found;
        if (::unshare(CLONE_NEWNET) != 0) {
            // t0 has the lower index and is the only one with an IPv4 address, so both the
            // hardware address and the IP below must come from it.
            found = "no namespace\n";
        } else if (std::system("ip link add t0 index 50 address 02:00:00:00:00:0a type veth "
                               "peer name t1 index 60 address 02:00:00:00:00:0b && "
                               "ip addr add 10.77.0.5/24 dev t0 && ip link set t0 up && ip link set t1 up") !=
                   0) {
            found = "no adapters\n";
        } else {
            // Both objects read the adapters while being constructed, so they must be created
            // after the namespace has been set up.
            DeviceInfo device;
            NetworkInfo network;
            for (const std::string& line : {device.mac_address, device.device_uid, device.os_type,
                                            network.device_ip, network.network_type})
                found += line + "\n";
        }
        // The text is far smaller than a pipe's buffer, so one write carries it without waiting
        // for the reader. The child then leaves by _exit, which keeps it from running the
        // remaining tests and the exit handlers it inherited.
        [[maybe_unused]] const ssize_t written = ::write(out[1], found.data(), found.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string found;
    char buffer[512];
    // Reading ends when no write end is open any more. That is why the parent closed its own copy
    // first; otherwise this loop would never finish.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        found.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The skip applies to unprivileged users only. For root, a namespace that cannot be created is
    // a failure, as is "no adapters" for anyone.
    if (found == "no namespace\n" && ::geteuid() != 0)
        GTEST_SKIP() << "creating a network namespace needs root";
    // The adapter with the lower index comes first; the digest is MD5 of its address as sent.
    EXPECT_EQ(found, "02:00:00:00:00:0A\n"
                     "e2cbc9b2605337291db88c6194e153ce\n"
                     "linux\n"
                     "10.77.0.5\n"
                     "lan\n");
    EXPECT_FALSE(platform::nativeSystemInfo().osName().empty());
}

TEST(DeviceInfo, FillSendsOnlyNonEmptyMembersAndProcessWideTexts) {
    SubstituteSystem system;
    // The values 0x00 and 0x09 check that each byte is written with two digits, and the letters
    // check for upper case.
    system.mac = HardwareAddress{0x00, 0x1a, 0x2b, 0xcd, 0xef, 0x09};
    Substituted substituted(system);
    appName = "Trivane Desktop";
    appVersion = "1.2.3";
    osVersion = "Test OS 1";
    DeviceInfo device;
    Json::Value request;
    device.fill(request);
    // Cleared before the assertions, because these texts belong to the whole process and would
    // leak into later tests.
    appName = appVersion = osVersion = "";

    EXPECT_EQ(device.mac_address, "00:1A:2B:CD:EF:09");
    Json::Value expected;
    expected["os_type"] = "linux";
    expected["os_version"] = "Test OS 1";
    // The digest is taken over the address as text, colons and upper case included, not over its
    // six bytes.
    expected["device_uid"] = md5Hex("00:1A:2B:CD:EF:09");
    expected["mac_address"] = "00:1A:2B:CD:EF:09";
    expected["app_version"] = "1.2.3";
    expected["app_name"] = "Trivane Desktop";
    EXPECT_EQ(request, expected);
}

TEST(DeviceInfo, NoAdapterSendsNoAddressAndTheDigestOfNothing) {
    SubstituteSystem system;
    Substituted substituted(system);
    DeviceInfo device;
    Json::Value request;
    device.fill(request);
    EXPECT_FALSE(request.isMember("mac_address"));
    // Unlike mac_address, device_uid is still sent when there is no adapter to derive it from.
    EXPECT_EQ(request["device_uid"].asString(), "d41d8cd98f00b204e9800998ecf8427e");
    // This test sets no application name, yet app_name is present: a default takes its place.
    EXPECT_EQ(request["app_name"].asString(), "Trivane");
}

TEST(NetworkInfo, WifiCableAndNoNetwork) {
    struct Case {
        const char* name;
        std::string ip;
        std::optional<HardwareAddress> bssid;
        Json::Value expected;
    };
    const auto json = [](const char* text) {
        Json::Value value;
        Json::Reader().parse(text, value);
        return value;
    };
    // The BSSID alone decides between wifi and lan, so a machine with no address at all still
    // reports lan. An empty address leaves device_ip out. Note the lower case of the BSSID, in
    // contrast to the adapter's own address.
    const std::vector<Case> cases = {
        {"wifi", "192.168.1.20", HardwareAddress{0xA0, 0xB1, 0xC2, 0x0D, 0xE4, 0xF5},
         json(R"({"os_type":"linux","network_type":"wifi","device_ip":"192.168.1.20",
                  "bssid":"a0:b1:c2:0d:e4:f5","listen_port":0})")},
        {"cable", "10.0.0.7", std::nullopt,
         json(R"({"os_type":"linux","network_type":"lan","device_ip":"10.0.0.7","listen_port":0})")},
        {"nothing", "", std::nullopt, json(R"({"os_type":"linux","network_type":"lan","listen_port":0})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SubstituteSystem system;
        system.ip = c.ip;
        system.bssid = c.bssid;
        // Must come before the NetworkInfo, which takes its address and type from the system when
        // it is constructed.
        Substituted substituted(system);
        NetworkInfo network;
        Json::Value request;
        network.fill(request);
        EXPECT_EQ(request, c.expected) << "the local server is not running, so the port is 0";
    }
}

TEST(LocationInfo, ZeroCoordinatesAddNothing) {
    LocationInfo location;
    Json::Value request(Json::objectValue);
    location.fill(request);
    EXPECT_EQ(request.size(), 0u);
    // Each coordinate is judged on its own: the latitude is now sent while the zero longitude is
    // still left out. A real coordinate of exactly 0 therefore looks the same as an unset one.
    location.latitude = 48.5;
    location.fill(request);
    EXPECT_EQ(request["latitude"].asDouble(), 48.5);
    EXPECT_FALSE(request.isMember("longitude"));
}

TEST(AddressChoice, FirstUsableAddressInOrderWins) {
    using platform::Ipv4Candidate;
    // The flags after loopback default to false, so a plain call describes an address in normal
    // use and each case below switches on the one flag it is about.
    const auto make = [](std::string address, bool up, bool loopback, bool tentative = false,
                         bool failed = false, bool deprecated = false) {
        return Ipv4Candidate{std::move(address), up, loopback, tentative, failed, deprecated};
    };
    struct Case {
        const char* name;
        std::vector<Ipv4Candidate> candidates;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"none", {}, ""},
        {"loopback only", {make("127.0.0.1", true, true)}, ""},
        {"down before up", {make("10.0.0.1", false, false), make("10.0.0.2", true, false)}, "10.0.0.2"},
        {"tentative skipped",
         {make("10.0.0.3", true, false, true), make("10.0.0.4", true, false)},
         "10.0.0.4"},
        {"failed DAD skipped",
         {make("10.0.0.5", true, false, false, true), make("10.0.0.6", true, false)},
         "10.0.0.6"},
        {"deprecated skipped", {make("10.0.0.7", true, false, false, false, true)}, ""},
        {"order kept", {make("192.168.0.2", true, false), make("10.0.0.8", true, false)}, "192.168.0.2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::choosePreferredIPv4(c.candidates), c.expected) << c.name;
}

} // namespace
