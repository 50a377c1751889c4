/*
 * Finds the client's default folders, loads the settings file over a ClientSettings, and checks
 * and assembles the service's address. The functions share no state: the two default paths come
 * from the environment, and the rest work on their arguments. readConfigFile passes local-ports
 * through parsePortList but stores server and push-server as written. restBaseUrl checks nothing
 * either, so isServerAddress has to be asked before an address is used.
 */
#include "ClientSettings.h"

#include <boost/program_options.hpp>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace trivane::cli {

namespace po = boost::program_options;

std::filesystem::path defaultConfigFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    // An empty or relative value counts as unset. With HOME missing too, the result is the
    // relative path ./.config/trivane/cli.conf.
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : ".") / ".config";
    }
    return base / "trivane" / "cli.conf";
}

std::filesystem::path defaultDownloadFolder() {
    const char* homeVariable = std::getenv("HOME");
    const std::string home = homeVariable ? homeVariable : "";
    // There is no fallback to the current folder here, unlike in defaultConfigFile: without an
    // absolute HOME the caller gets an empty path and must handle it.
    if (home.empty() || home.front() != '/')
        return {};
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::filesystem::path config = xdg && *xdg && std::filesystem::path(xdg).is_absolute()
                                             ? std::filesystem::path(xdg)
                                             : std::filesystem::path(home + "/.config");
    // Lines of the form XDG_DOWNLOAD_DIR="$HOME/Downloads" or an absolute path in quotes.
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    const std::string name = "XDG_DOWNLOAD_DIR=\"";
    while (std::getline(in, line)) {
        // The name ends in a quote itself, so the length test keeps that opening quote from
        // passing as the closing one.
        if (line.rfind(name, 0) != 0 || line.size() < name.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(name.size(), line.size() - name.size() - 1);
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        // "$HOME/" is how the folder is switched off: receiving into the home folder itself
        // would let a sender's names land beside the user's own settings.
        const auto sameFolder = [](const std::filesystem::path& a, const std::filesystem::path& b) {
            // Appending an empty part gives both paths a trailing slash, so /home/ann and
            // /home/ann/ compare equal. Only the text is compared; links are not resolved.
            return (a / "").lexically_normal() == (b / "").lexically_normal();
        };
        if (!value.empty() && value.front() == '/' && !sameFolder(value, home))
            return value;
    }
    return std::filesystem::path(home) / "Downloads";
}

std::optional<std::vector<uint16_t>> parsePortList(const std::string& text) {
    std::vector<uint16_t> ports;
    size_t start = 0;
    // The bound is inclusive so that an empty last entry is seen: "8080," leaves start at 5, equal
    // to the size, and the extra round returns nullopt. An empty text fails the same way.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::string item = text.substr(start, comma - start);
        while (!item.empty() && item.front() == ' ')
            item.erase(item.begin());
        while (!item.empty() && item.back() == ' ')
            item.pop_back();
        // The limit of five digits keeps stoul from overflowing, and the digit test keeps out
        // signs, which stoul would accept.
        if (item.empty() || item.size() > 5 || item.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const unsigned long port = std::stoul(item);
        if (port > 65535)
            return std::nullopt;
        ports.push_back(static_cast<uint16_t>(port));
        start = comma + 1;
    }
    return ports;
}

void readConfigFile(const std::filesystem::path& file, bool required, ClientSettings& settings) {
    std::ifstream in(file);
    if (!in) {
        std::error_code error;
        // A file that exists but cannot be opened is an error even when it is optional, since
        // going on with defaults would hide the user's settings.
        if (required || std::filesystem::exists(file, error))
            throw std::runtime_error("cannot read the settings file " + file.string());
        return;
    }
    std::string ports;
    po::options_description names;
    names.add_options()("server", po::value(&settings.server))("ca-file", po::value(&settings.caFile))(
        "api-key", po::value(&settings.apiKey))("download-dir", po::value(&settings.downloadDir))(
        "local-ports", po::value(&ports))("shared-dir", po::value(&settings.sharedDir))(
        "push-server", po::value(&settings.pushServer))("profile-name", po::value(&settings.profileName));
    try {
        po::variables_map values;
        po::store(po::parse_config_file(in, names), values);
        po::notify(values);
    } catch (const po::error& e) {
        throw std::runtime_error("in " + file.string() + ": " + e.what());
    }
    // notify has already written the other settings by now, so a bad port list throws with
    // settings partly changed.
    if (!ports.empty()) {
        auto list = parsePortList(ports);
        if (!list)
            throw std::runtime_error("in " + file.string() + ": local-ports must be a list of port numbers");
        settings.localPorts = *list;
    }
}

namespace {

bool isHostName(const std::string& host) {
    if (host.empty() || host.size() > 253)
        return false;
    // Length of the current label. It must be above zero at each dot and at the end, so "a..b",
    // ".a" and "a." are refused. IPv4 addresses pass as ordinary labels.
    size_t label = 0;
    for (char c : host) {
        if (c == '.') {
            if (label == 0)
                return false;
            label = 0;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
            if (++label > 63)
                return false;
        } else {
            return false;
        }
    }
    return label > 0;
}

bool isPort(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long port = std::stoul(text);
    // Port 0 is refused here although parsePortList takes it: a local server can ask for any free
    // port, but a remote address needs a real one.
    return port >= 1 && port <= 65535;
}

} // namespace

bool isServerAddress(const std::string& address) {
    std::string host = address;
    std::string port;
    if (!address.empty() && address.front() == '[') {
        const size_t close = address.find(']');
        if (close == std::string::npos)
            return false;
        host = address.substr(1, close - 1);
        const std::string rest = address.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            port = rest.substr(1);
            if (!isPort(port))
                return false;
        }
        in6_addr parsed;
        return inet_pton(AF_INET6, host.c_str(), &parsed) == 1;
    }
    // An IPv6 address without brackets fails here: "::1" splits at its first colon, and ":1" is
    // not a port.
    const size_t colon = address.find(':');
    if (colon != std::string::npos) {
        host = address.substr(0, colon);
        if (!isPort(address.substr(colon + 1)))
            return false;
    }
    return isHostName(host);
}

std::string restBaseUrl(const std::string& address, const std::string& serviceDomain) {
    if (address.compare(0, serviceDomain.size(), serviceDomain) == 0)
        return "https://api." + address + "/api/v1/";
    return "https://" + address + "/api/v1/";
}

} // namespace trivane::cli
