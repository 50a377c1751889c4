// Device, network and location descriptions: on this machine's real
// interfaces, and through a substitute system for the cases it can't show.
#include "info/DeviceInfo.h"
#include "info/LocationInfo.h"
#include "info/NetworkInfo.h"
#include "platform/AddressChoice.h"
#include "platform/SystemInfo.h"
#include "task/Hooks.h"

#include <gtest/gtest.h>

#include <regex>

using namespace Moravel;
using platform::HardwareAddress;

namespace {

class SubstituteSystem : public platform::SystemInfo {
public:
    std::optional<HardwareAddress> mac, bssid;
    std::string ip;
    std::optional<HardwareAddress> firstHardwareAddress() const override { return mac; }
    std::string preferredIPv4() const override { return ip; }
    std::optional<HardwareAddress> wifiBssid() const override { return bssid; }
    std::string osName() const override { return "Test OS 1"; }
    std::string osType() const override { return "linux"; }
    std::string manufacturer() const override { return ""; }
};

struct Substituted {
    explicit Substituted(const platform::SystemInfo& system) { platform::setSystemInfo(&system); }
    ~Substituted() { platform::setSystemInfo(nullptr); }
};

TEST(DeviceInfo, RealInterfacesGiveWellFormedValues) {
    DeviceInfo device;
    if (!device.mac_address.empty()) {
        EXPECT_TRUE(std::regex_match(device.mac_address, std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}")))
            << device.mac_address;
    }
    EXPECT_TRUE(std::regex_match(device.device_uid, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(device.device_uid, md5Hex(device.mac_address));
    EXPECT_EQ(device.os_type, "linux");
    EXPECT_FALSE(platform::nativeSystemInfo().osName().empty());

    NetworkInfo network;
    if (!network.device_ip.empty()) {
        EXPECT_TRUE(std::regex_match(network.device_ip, std::regex(R"((\d{1,3}\.){3}\d{1,3})")))
            << network.device_ip;
    }
    EXPECT_NE(network.device_ip.rfind("127.", 0), 0u) << "loopback is never the preferred address";
    EXPECT_EQ(network.network_type, network.bssid.empty() ? "lan" : "wifi");
}

TEST(DeviceInfo, FillSendsOnlyNonEmptyMembersAndProcessWideTexts) {
    SubstituteSystem system;
    system.mac = HardwareAddress{0x00, 0x1a, 0x2b, 0xcd, 0xef, 0x09};
    Substituted substituted(system);
    appName = "Trivane Desktop";
    appVersion = "1.2.3";
    osVersion = "Test OS 1";
    DeviceInfo device;
    Json::Value request;
    device.fill(request);
    appName = appVersion = osVersion = "";

    EXPECT_EQ(device.mac_address, "00:1A:2B:CD:EF:09");
    Json::Value expected;
    expected["os_type"] = "linux";
    expected["os_version"] = "Test OS 1";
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
    EXPECT_EQ(request["device_uid"].asString(), "d41d8cd98f00b204e9800998ecf8427e");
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
    location.latitude = 48.5;
    location.fill(request);
    EXPECT_EQ(request["latitude"].asDouble(), 48.5);
    EXPECT_FALSE(request.isMember("longitude"));
}

TEST(AddressChoice, FirstUsableAddressInOrderWins) {
    using platform::Ipv4Candidate;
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
