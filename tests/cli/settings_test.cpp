/*
 * Checks where the client's settings come from: the service address and the URL built from it,
 * port lists, the config file, and the default config and download folders. Address rules are run
 * over tables of inputs and expected results, while the file tests write real files into a
 * temporary folder. The two tests of default folders change HOME and XDG_CONFIG_HOME for the whole
 * process, so nothing else in it may rely on these variables meanwhile.
 */
#include "ClientSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace trivane::cli;

namespace {

struct TempFolder {
    TempFolder() {
        char pattern[] = "/tmp/cli-settings-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

} // namespace

TEST(RestBaseUrl, FollowsTheServiceDomainRule) {
    // Only a host equal to the service domain gets "api." in front, and the port takes no part in
    // the comparison. So trivane.example:8443 becomes api.trivane.example:8443, while
    // files.trivane.example, a subdomain, is used as it stands.
    const struct {
        const char* address;
        const char* url;
    } cases[] = {
        {"trivane.example", "https://api.trivane.example/api/v1/"},
        {"trivane.example:8443", "https://api.trivane.example:8443/api/v1/"},
        {"127.0.0.1:4433", "https://127.0.0.1:4433/api/v1/"},
        {"[::1]:4433", "https://[::1]:4433/api/v1/"},
        {"Trivane.example", "https://Trivane.example/api/v1/"}, // the comparison is case-sensitive
        {"files.trivane.example", "https://files.trivane.example/api/v1/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(restBaseUrl(c.address, "trivane.example"), c.url) << c.address;
}

TEST(ServerAddress, AcceptsHostsAndPortsOnly) {
    // A port must lie between 1 and 65535. An IPv6 address needs its brackets, since the colons of
    // a bare ::1 could not be told from the one before a port. The address ends up inside a URL,
    // where /, @, ? or # would change which part is the host, so these are refused.
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        {"localhost", true},   {"127.0.0.1:4433", true}, {"api.example.org", true}, {"[::1]", true},
        {"[::1]:65535", true}, {"host:0", false},        {"host:65536", false},     {"host:", false},
        {"", false},           {"evil.org/path", false}, {"user@evil.org", false},  {"a.org?x=1", false},
        {"a.org#frag", false}, {"[::1", false},          {"[nothost]:80", false},   {"::1", false},
        {"a..org", false},     {"host:80:80", false},    {"bad host", false},       {"[::1]x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isServerAddress(c.address), c.valid) << c.address;
}

TEST(PortList, ParsesCommaSeparatedPorts) {
    EXPECT_EQ(parsePortList("8080"), (std::vector<uint16_t>{8080}));
    // Blanks around a number are dropped, and 0 is allowed here, unlike in a server address.
    EXPECT_EQ(parsePortList("0, 8000 ,65535"), (std::vector<uint16_t>{0, 8000, 65535}));
    // One bad entry voids the whole list: "80," fails for the empty entry after its comma,
    // although 80 alone would do.
    for (const char* bad : {"", "65536", "80,", "x", "-1", "8080;8000"})
        EXPECT_FALSE(parsePortList(bad)) << bad;
}

TEST(ConfigFile, ReadsKnownNamesAndRefusesOthers) {
    TempFolder folder;
    const auto file = folder.path / "cli.conf";
    // Blanks around the equals sign are optional, and a value keeps its inner blank and apostrophe
    // as written.
    std::ofstream(file) << "# settings\nserver = 127.0.0.1:9\nca-file=/x/ca.pem\napi-key = abc\n"
                           "download-dir = /data/in\nlocal-ports = 0\nprofile-name = Ann's laptop\n";
    ClientSettings settings;
    readConfigFile(file, true, settings);
    EXPECT_EQ(settings.server, "127.0.0.1:9");
    EXPECT_EQ(settings.caFile, "/x/ca.pem");
    EXPECT_EQ(settings.apiKey, "abc");
    EXPECT_EQ(settings.downloadDir, "/data/in");
    EXPECT_EQ(settings.localPorts, std::vector<uint16_t>{0});
    EXPECT_EQ(settings.profileName, "Ann's laptop");

    // An unknown name, a known name with a bad value and a line without an equals sign. They throw
    // even though the flag is false: it excuses a missing file, not a faulty one.
    for (const char* bad : {"colour = red\n", "local-ports = many\n", "server\n"}) {
        std::ofstream(file) << bad;
        ClientSettings other;
        EXPECT_THROW(readConfigFile(file, false, other), std::runtime_error) << bad;
    }
}

TEST(ConfigFile, MissingFileIsAnErrorOnlyWhenNamed) {
    ClientSettings settings;
    EXPECT_NO_THROW(readConfigFile("/nonexistent/trivane/cli.conf", false, settings));
    // With no file to read, the built-in key stays in place.
    EXPECT_EQ(settings.apiKey, defaultApiKey);
    EXPECT_THROW(readConfigFile("/nonexistent/trivane/cli.conf", true, settings), std::runtime_error);
}

TEST(ConfigFile, DefaultLocationFollowsXdgConfigHome) {
    const struct {
        const char* xdg; // nullptr: unset
        const char* expected;
    } cases[] = {
        {"/cfg", "/cfg/trivane/cli.conf"},
        {"relative/cfg", "/home/u/.config/trivane/cli.conf"}, // not absolute: ignored
        {"", "/home/u/.config/trivane/cli.conf"},
        {nullptr, "/home/u/.config/trivane/cli.conf"},
    };
    // Copied into a string before setenv runs, because a change to the environment may invalidate
    // the pointer from getenv.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", "/home/u", 1);
    for (const auto& c : cases) {
        // nullptr has to unset the variable, both to clear the value of the case before and
        // because an empty value is a case of its own.
        if (c.xdg)
            ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(defaultConfigFile(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    ::setenv("HOME", savedHome.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
}

// Receiving writes into this folder without asking: it is never the home folder itself.
TEST(DownloadFolder, FollowsTheUserDirsFileButNeverTheHomeFolder) {
    // The home folder is recognised in other spellings too: /home/u/./ names the same place as
    // $HOME, so both fall back to Downloads. A relative path is ignored in the same way.
    const struct {
        const char* line; // nullptr: no user-dirs.dirs
        const char* expected;
    } cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"", "/home/u/Incoming"},
        {"XDG_DOWNLOAD_DIR=\"/data/in\"", "/data/in"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"", "/home/u/Downloads"}, // the folder switched off
        {"XDG_DOWNLOAD_DIR=\"$HOME\"", "/home/u/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"/home/u/./\"", "/home/u/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"relative\"", "/home/u/Downloads"},
        {nullptr, "/home/u/Downloads"},
    };
    // Serves as XDG_CONFIG_HOME, so the test's own user-dirs.dirs is read and not the one of the
    // user running it.
    TempFolder config;
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", "/home/u", 1);
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    for (const auto& c : cases) {
        // Removed before each case so that the nullptr row does not find the file of the row
        // before. Removing a file that is not there is no error.
        std::filesystem::remove(config.path / "user-dirs.dirs");
        if (c.line)
            std::ofstream(config.path / "user-dirs.dirs") << "# written by a test\n" << c.line << "\n";
        EXPECT_EQ(defaultDownloadFolder(), c.expected) << (c.line ? c.line : "(no file)");
    }
    ::setenv("HOME", savedHome.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
}
