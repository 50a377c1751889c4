// Linux answers: getifaddrs for hardware addresses and interface flags,
// rtnetlink for IPv4 address states, nl80211 for the associated BSSID,
// /etc/os-release and DMI for the system's name and vendor.
#include "platform/AddressChoice.h"
#include "platform/SystemInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace Moravel::platform {

namespace {

std::string trim(std::string text) {
    // isspace is undefined for negative values, hence the unsigned char for bytes above 0x7F.
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    // base() of the reverse search points just past the last non-space character, so only the tail
    // goes. A blank text is already empty by now.
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    // A file that can't be opened leaves `line` empty, so the caller gets "" rather than an error.
    std::getline(in, line);
    return trim(line);
}

// Interface flags by name, from getifaddrs.
std::map<std::string, unsigned> interfaceFlags() {
    std::map<std::string, unsigned> flags;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return flags;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next)
        if (entry->ifa_name)
            flags[entry->ifa_name] = entry->ifa_flags;
    freeifaddrs(list);
    return flags;
}

// IPv4 addresses in the kernel's order, with their interface and DAD state.
std::vector<Ipv4Candidate> ipv4Candidates() {
    std::vector<Ipv4Candidate> candidates;
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return candidates;
    struct {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    // The length covers the header and the message: 16 + 8 = 24 bytes.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = RTM_GETADDR;
    // NLM_F_DUMP asks for the whole table instead of a single entry; the answer may take several
    // reads.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = AF_INET;
    if (send(fd, &request, request.header.nlmsg_len, 0) < 0) {
        close(fd);
        return candidates;
    }
    const auto flagsByName = interfaceFlags();
    std::vector<char> buffer(32768);
    bool done = false;
    while (!done) {
        const ssize_t received = recv(fd, buffer.data(), buffer.size(), 0);
        // An error or an end of data stops the reading but keeps the candidates gathered so far.
        if (received <= 0)
            break;
        auto* header = reinterpret_cast<nlmsghdr*>(buffer.data());
        for (auto length = static_cast<unsigned>(received); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            // The end mark must stop the outer loop too: the kernel sends nothing after it, and
            // another recv would block.
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (header->nlmsg_type != RTM_NEWADDR)
                continue;
            auto* message = static_cast<ifaddrmsg*>(NLMSG_DATA(header));
            // The header's flags field has only 8 bits. Where the kernel also sends the 32-bit
            // IFA_FLAGS attribute, that replaces it below.
            unsigned addressFlags = message->ifa_flags;
            std::string local, address;
            int attributesLength = static_cast<int>(IFA_PAYLOAD(header));
            for (auto* attribute = IFA_RTA(message); RTA_OK(attribute, attributesLength);
                 attribute = RTA_NEXT(attribute, attributesLength)) {
                char text[INET_ADDRSTRLEN] = {};
                if (attribute->rta_type == IFA_FLAGS && RTA_PAYLOAD(attribute) >= sizeof(uint32_t))
                    addressFlags = *static_cast<uint32_t*>(RTA_DATA(attribute));
                else if ((attribute->rta_type == IFA_LOCAL || attribute->rta_type == IFA_ADDRESS) &&
                         RTA_PAYLOAD(attribute) >= 4 &&
                         inet_ntop(AF_INET, RTA_DATA(attribute), text, sizeof text))
                    (attribute->rta_type == IFA_LOCAL ? local : address) = text;
            }
            char name[IF_NAMESIZE] = {};
            // If the interface is gone by now, the name stays empty and the lookup finds no flags;
            // the candidate then counts as down and is not chosen.
            if_indextoname(message->ifa_index, name);
            const auto found = flagsByName.find(name);
            const unsigned interface = found == flagsByName.end() ? 0 : found->second;
            Ipv4Candidate candidate;
            // On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL this
            // machine's own, so the local one goes first.
            candidate.address = local.empty() ? address : local;
            // IFF_UP alone means enabled by the administrator; IFF_RUNNING adds that the link is
            // operational, which an unplugged cable lacks.
            candidate.interfaceUp = (interface & IFF_UP) && (interface & IFF_RUNNING);
            candidate.loopback = (interface & IFF_LOOPBACK) || message->ifa_scope == RT_SCOPE_HOST;
            candidate.tentative = addressFlags & IFA_F_TENTATIVE;
            candidate.dadFailed = addressFlags & IFA_F_DADFAILED;
            candidate.deprecated = addressFlags & IFA_F_DEPRECATED;
            candidates.push_back(candidate);
        }
    }
    close(fd);
    return candidates;
}

struct BssidSearch {
    std::optional<HardwareAddress> found;
};

// Called by libnl for each scan entry. It returns NL_SKIP in every case, found or not, so that the
// rest of the dump is still read.
int onScanResult(nl_msg* message, void* context) {
    auto* search = static_cast<BssidSearch*>(context);
    auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(message)));
    // nla_parse files attributes under their type number, so the highest type needs the extra
    // slot; types not sent stay null.
    nlattr* attributes[NL80211_ATTR_MAX + 1] = {};
    nla_parse(attributes, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0), nullptr);
    if (!attributes[NL80211_ATTR_BSS])
        return NL_SKIP;
    nlattr* bss[NL80211_BSS_MAX + 1] = {};
    if (nla_parse_nested(bss, NL80211_BSS_MAX, attributes[NL80211_ATTR_BSS], nullptr) != 0)
        return NL_SKIP;
    // Networks merely seen in the scan carry no status. The length is checked because six bytes
    // are copied below.
    if (!bss[NL80211_BSS_STATUS] || !bss[NL80211_BSS_BSSID] || nla_len(bss[NL80211_BSS_BSSID]) < 6)
        return NL_SKIP;
    // The first associated entry is kept; later ones don't overwrite it.
    if (nla_get_u32(bss[NL80211_BSS_STATUS]) != NL80211_BSS_STATUS_ASSOCIATED || search->found)
        return NL_SKIP;
    HardwareAddress address;
    std::copy_n(static_cast<const unsigned char*>(nla_data(bss[NL80211_BSS_BSSID])), 6, address.begin());
    search->found = address;
    return NL_SKIP;
}

// The BSSID of the first wireless interface that is associated.
std::optional<HardwareAddress> associatedBssid() {
    std::vector<unsigned> wireless;
    std::error_code error;
    // With the error code, a directory that can't be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error)) {
        std::error_code ignored;
        if (std::filesystem::exists(entry.path() / "phy80211", ignored) ||
            std::filesystem::exists(entry.path() / "wireless", ignored))
            if (unsigned index = if_nametoindex(entry.path().filename().c_str()))
                wireless.push_back(index);
    }
    if (wireless.empty())
        return std::nullopt;
    // Directory order is arbitrary; sorting makes the lowest interface index the first one asked.
    std::sort(wireless.begin(), wireless.end());

    nl_sock* socket = nl_socket_alloc();
    if (!socket)
        return std::nullopt;
    BssidSearch search;
    if (genl_connect(socket) == 0) {
        // Negative when the kernel doesn't offer nl80211; the loop then ends before sending.
        const int family = genl_ctrl_resolve(socket, "nl80211");
        for (unsigned index : wireless) {
            if (family < 0 || search.found)
                break;
            nl_msg* message = nlmsg_alloc();
            if (!message)
                break;
            genlmsg_put(message, NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, NLM_F_DUMP, NL80211_CMD_GET_SCAN, 0);
            nla_put_u32(message, NL80211_ATTR_IFINDEX, index);
            // The callback writes to the local `search`, which outlives the socket's last use.
            nl_socket_modify_cb(socket, NL_CB_VALID, NL_CB_CUSTOM, onScanResult, &search);
            // Runs onScanResult before it returns, so search.found is settled when the next
            // interface comes up.
            if (nl_send_auto(socket, message) >= 0)
                nl_recvmsgs_default(socket);
            nlmsg_free(message);
        }
    }
    nl_socket_free(socket);
    return search.found;
}

// Holds no state: each call asks the system again, so changes such as a new network show up in the
// next answer.
class LinuxSystemInfo final : public SystemInfo {
public:
    std::optional<HardwareAddress> firstHardwareAddress() const override {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return std::nullopt;
        std::optional<HardwareAddress> first;
        int firstIndex = 0;
        for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            // An interface may be listed without an address, so the pointer is tested first. The
            // AF_PACKET entries are the ones that carry hardware addresses.
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET ||
                (entry->ifa_flags & IFF_LOOPBACK))
                continue;
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            // Leaves out links whose address has another length, or is all zeros and so identifies
            // nothing.
            if (link->sll_halen != 6 ||
                std::all_of(link->sll_addr, link->sll_addr + 6, [](auto b) { return !b; }))
                continue;
            // The lowest interface index wins, whatever the list's order: after index 3, index 2
            // replaces it and index 5 is ignored.
            if (first && link->sll_ifindex >= firstIndex)
                continue;
            HardwareAddress address;
            std::copy_n(link->sll_addr, 6, address.begin());
            first = address;
            firstIndex = link->sll_ifindex;
        }
        freeifaddrs(list);
        return first;
    }

    std::string preferredIPv4() const override { return choosePreferredIPv4(ipv4Candidates()); }

    std::optional<HardwareAddress> wifiBssid() const override { return associatedBssid(); }

    std::string osName() const override {
        std::ifstream in("/etc/os-release");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("PRETTY_NAME=", 0) != 0)
                continue;
            // 12 is the length of "PRETTY_NAME=".
            std::string value = trim(line.substr(12));
            // Strips one matching pair of quotes: "Debian" in quotes has size 8 and keeps the 6
            // characters from position 1. The size test keeps a lone quote from passing as its own
            // pair.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
        // Reached when the file can't be read or has no such line; a name that is present but
        // empty is returned as it is.
        return "Linux";
    }

    std::string osType() const override { return "linux"; }

    std::string manufacturer() const override { return readFirstLine("/sys/class/dmi/id/sys_vendor"); }
};

} // namespace

const SystemInfo& nativeSystemInfo() {
    // Built on the first call, once even with several threads, and kept until the program ends, so
    // the reference stays valid.
    static const LinuxSystemInfo info;
    return info;
}

} // namespace Moravel::platform
