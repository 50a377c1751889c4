#include "Session.h"

#include "CliOptions.h"
#include "TerminalText.h"

#include "channel/LocalServer.h"
#include "net/Tls.h"
#include "task/BaseOptionValue.h"
#include "task/Hooks.h"

#include <cstdio>
#include <cstdlib>
#include <sys/utsname.h>

namespace trivane::cli {

namespace {

std::filesystem::path chosenConfigFile(const CommandLine& line) {
    return line.configFile ? std::filesystem::absolute(*line.configFile) : defaultConfigFile();
}

} // namespace

Session::Session(const CommandLine& line)
    : configFolder_(chosenConfigFile(line).parent_path()),
      credentials_(credentialFileBeside(chosenConfigFile(line))) {
    readConfigFile(chosenConfigFile(line), line.configFile.has_value(), settings_);
    if (line.server)
        settings_.server = *line.server;
    if (line.caFile)
        settings_.caFile = *line.caFile;
    if (line.apiKey)
        settings_.apiKey = *line.apiKey;

    const std::string address = settings_.server.empty() ? Moravel::serviceDomain() : settings_.server;
    if (!isServerAddress(address))
        throw UsageError("the server address must be a host or host:port, not \"" + address + "\"");
    restUrl_ = restBaseUrl(address, Moravel::serviceDomain());

    Moravel::setApiKey(settings_.apiKey.c_str());
    if (!settings_.caFile.empty())
        Moravel::setCaFile(std::filesystem::absolute(settings_.caFile).string());
    if (!settings_.localPorts.empty())
        Moravel::LocalServer::setCandidatePorts(settings_.localPorts);
    CliOptions::deviceProfileName = fromUtf8(settings_.profileName);
    Moravel::appName = "trivane-cli";
    Moravel::appVersion = TRIVANE_VERSION;
    // The service names a device by its system when it gives no name of its own.
    if (utsname system{}; ::uname(&system) == 0)
        Moravel::osVersion = std::string(system.sysname) + " " + system.release;
    // The core's log lines carry no passwords or tokens; they help when a transfer goes wrong.
    // The core's own failure lines ("curl_easy_perform() failed: ...") belong to that log too:
    // standard error carries this program's messages in plain words.
    if (const char* log = std::getenv("TRIVANE_LOG"); log && *log == '1') {
        Moravel::setLogHandlers([](int, const char* text) { std::fputs(text, stderr); },
                                [](int, const wchar_t* text) { std::fprintf(stderr, "%ls", text); });
        Moravel::setErrorOutput([](const char* text) { std::fputs(text, stderr); });
    } else {
        Moravel::setErrorOutput([](const char*) {});
    }

    saved_ = credentials_.load(restUrl_);
    token_.deviceId = saved_.deviceId;
    token_.devicePassword = saved_.devicePassword;
    token_.userId = saved_.userId;
    token_.accessToken = saved_.userToken;
}

bool Session::signedIn() const {
    return !saved_.userId.empty() && !saved_.userToken.empty();
}

void Session::keepCredentials() {
    // A session token is kept only for a signed-in user (a device token is fetched anew each run).
    // This client keeps no user password, so a token renewed without one is the
    // device's: the user's session has ended and is not saved under the user's id.
    if (!token_.userId.empty() && token_.userPassword.empty() &&
        token_.accessToken.get() != saved_.userToken) {
        token_.userId = "";
        std::fprintf(
            stderr, "trivane-cli: the sign-in has expired; sign in again with 'trivane-cli login USER_ID'\n");
    }
    const std::string userId = token_.userId.get();
    DeviceCredentials now{token_.deviceId.get(), token_.devicePassword.get(), userId,
                          userId.empty() ? "" : token_.accessToken.get()};
    if (now.userToken.empty())
        now.userId.clear();
    if (now.deviceId.empty() || now.devicePassword.empty() || now == saved_ || saveFailed_)
        return;
    try {
        credentials_.save(restUrl_, now);
        saved_ = now;
    } catch (const std::exception& e) {
        saveFailed_ = true;
        std::fprintf(stderr, "trivane-cli: the device credentials are not kept: %s\n", e.what());
    }
}

} // namespace trivane::cli
