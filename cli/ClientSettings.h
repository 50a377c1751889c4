// Where the client finds its service and how it reaches it: the settings file,
// the command line's global options over it, and the REST base URL they give.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trivane::cli {

// The installation's API key, used unless the settings name another.
inline constexpr const char* defaultApiKey = "7c4a8d09ca3762af61e59520943dc264";

struct ClientSettings {
    std::string server; // host or host:port; empty: the service's own domain
    std::string caFile; // extra CA certificates to trust
    std::string apiKey = defaultApiKey;
    std::string downloadDir; // where `receive` writes without --to; empty: defaultDownloadFolder()
    std::string sharedDir;   // the folder the account's other devices may read and write
    std::string pushServer;  // host or host:port of the push channel; empty: the service's host
    std::string profileName; // the name the account's other devices see this one by (UTF-8)
    // Ports the local transfer server tries, in order (0: any free port); empty: the built-in list.
    std::vector<uint16_t> localPorts;
};

// $XDG_CONFIG_HOME/trivane/cli.conf, or ~/.config/trivane/cli.conf when that
// variable is unset or not an absolute path.
std::filesystem::path defaultConfigFile();

// The desktop's download folder, the program's default too: XDG_DOWNLOAD_DIR of
// user-dirs.dirs in the configuration folder, else ~/Downloads; empty without a home folder.
std::filesystem::path defaultDownloadFolder();

// Reads "name = value" lines ("#" starts a comment) over `settings`. A missing
// file is no error unless `required`; unknown names and bad values are
// (std::runtime_error, in plain words).
void readConfigFile(const std::filesystem::path& file, bool required, ClientSettings& settings);

// Whether `address` is a host name, an IPv4 address or a bracketed IPv6
// address, optionally followed by ":" and a port 1..65535.
bool isServerAddress(const std::string& address);

// "https://api." + address + "/api/v1/" when the address begins with the
// service's domain, else "https://" + address + "/api/v1/".
std::string restBaseUrl(const std::string& address, const std::string& serviceDomain);

// "8080,0" -> {8080, 0}; nullopt when any entry is not a port number.
std::optional<std::vector<uint16_t>> parsePortList(const std::string& text);

} // namespace trivane::cli
