/*
 * Runs the service and its command-line clients as child processes and gives tests their output,
 * JSON events and files to check. A Service has to exist first, because Client writes its address
 * and CA path into a config file. Each client process then finds that file through
 * XDG_CONFIG_HOME. Output comes back through Process as lines, which event() turns into JSON one
 * at a time. The remaining functions create, read and compare files on disk.
 */
#include "support/harness.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace e2e {

Service::Service(std::vector<std::string> options) {
    const char* cluster = std::getenv("TRIVANE_TEST_CLUSTER");
    // An empty variable counts as unset and selects the single service.
    if (!cluster || !*cluster) {
        process_ = std::make_unique<servicetest::ServiceProcess>(std::move(options));
        address = "127.0.0.1:" + std::to_string(process_->port());
        caFile = process_->caFile();
        return;
    }
    std::vector<std::string> argv{cluster,     "--service", TRIVANE_SERVICE_BINARY, "--",
                                  "--api-key", apiKey,      "--use-request-address"};
    argv.insert(argv.end(), options.begin(), options.end());
    cluster_ = std::make_unique<Process>(argv);
    // The loop below reads the output once, so the address lines have to be printed before
    // "ready". If this throws, cluster_ is already built and its destructor kills the child.
    const auto ready = cluster_->waitForLine([](const std::string& l) { return l == "ready"; }, 120s);
    if (!ready)
        throw std::runtime_error("the cluster did not start: " + cluster_->errorText());
    for (const auto& line : cluster_->outputLines()) {
        if (line.starts_with("api: "))
            address = line.substr(5);
        else if (line.starts_with("ca-file: "))
            caFile = line.substr(9);
    }
}

Service::~Service() {
    if (!cluster_)
        return;
    // Process's own destructor sends SIGKILL, which the cluster cannot handle, so it gets SIGTERM
    // and a minute first. A time-out is recorded as a test failure because throwing from a
    // destructor would end the whole test program.
    cluster_->signal(SIGTERM);
    if (!cluster_->wait(60s))
        ADD_FAILURE() << "the cluster did not stop: " << cluster_->errorText();
}

Client::Client(const Service& service, fs::path home) : home_(std::move(home)) {
    fs::create_directories(home_ / "trivane");
    // Port 0: tests running side by side never compete for the local server's ports.
    writeFile(home_ / "trivane" / "cli.conf",
              "server = " + service.address + "\nca-file = " + service.caFile + "\nlocal-ports = 0\n");
}

std::unique_ptr<Process> Client::start(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), TRIVANE_CLI_PATH);
    return std::make_unique<Process>(arguments,
                                     std::map<std::string, std::string>{{"XDG_CONFIG_HOME", home_.string()}});
}

std::unique_ptr<Process> Client::startAtHome(const fs::path& folder,
                                             std::vector<std::string> arguments) const {
    // env changes the folder and then replaces itself with the client, so the pid, signals and
    // exit status are the client's own. XDG_CONFIG_HOME still points at home_, whatever HOME says.
    arguments.insert(arguments.begin(), {"/usr/bin/env", "-C", folder.string(), TRIVANE_CLI_PATH});
    return std::make_unique<Process>(
        arguments,
        std::map<std::string, std::string>{{"XDG_CONFIG_HOME", home_.string()}, {"HOME", folder.string()}});
}

Client::Result Client::runWithPassword(std::vector<std::string> arguments, const std::string& secret) const {
    // A plain pipe has no close-on-exec flag, which is what lets the client inherit the read end
    // under the same number. The write end is closed before the client starts, so the client sees
    // end of file after the one line.
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const std::string line = secret + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fds[1], line.data(), line.size());
    ::close(fds[1]);
    arguments.insert(arguments.end(), {"--password-fd", std::to_string(fds[0])});
    auto result = run(arguments, 60s);
    ::close(fds[0]);
    return result;
}

Client::Result Client::run(std::vector<std::string> arguments, std::chrono::seconds timeout) const {
    auto process = start(std::move(arguments));
    Result result;
    const auto status = process->wait(timeout);
    EXPECT_TRUE(status) << "the client did not finish in time";
    // After a time-out the child is killed so that the second wait can reap it and drain can reach
    // the end of its output. The reported status stays -1, not the 137 that SIGKILL would give.
    if (!status)
        process->signal(SIGKILL);
    result.status = status.value_or(-1);
    process->wait(10s);
    // The exit can be seen before the reader threads have taken the last bytes from the pipes, so
    // output is copied only after they finish.
    process->drain();
    result.lines = process->outputLines();
    result.errors = process->errorText();
    return result;
}

std::string Client::deviceId() const {
    std::ifstream in(home_ / "trivane" / "device.json");
    Json::Value root;
    if (!in || !Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr))
        return {};
    // The file maps a service URL to its entry; the first entry listed is used, and an empty
    // object gives "".
    for (const auto& url : root.getMemberNames())
        return root[url]["device_id"].asString();
    return {};
}

Json::Value event(const std::string& line) {
    Json::Value value;
    std::istringstream in(line);
    // Valid JSON that is not an object, such as 42, is turned into null too, because looking up a
    // key in it would throw. Looking up "event" in null just gives an empty name.
    if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &value, nullptr) || !value.isObject())
        return Json::Value();
    return value;
}

std::optional<Json::Value> waitForEvent(Process& process, const std::string& name,
                                        std::chrono::milliseconds timeout,
                                        const std::function<bool(const Json::Value&)>& match) {
    // The search starts at the first line ever printed, so a repeated call with the same arguments
    // finds the same event again. `match` runs while Process holds its lock and must not call back
    // into it.
    const auto line = process.waitForLine(
        [&](const std::string& l) {
            const Json::Value e = event(l);
            return e["event"].asString() == name && (!match || match(e));
        },
        timeout);
    if (!line)
        return std::nullopt;
    return event(*line);
}

std::vector<Json::Value> events(const std::vector<std::string>& lines, const std::string& name) {
    std::vector<Json::Value> found;
    for (const auto& line : lines)
        if (Json::Value e = event(line); e["event"].asString() == name)
            found.push_back(e);
    return found;
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every run. Each byte
// is the low 8 bits of one generated number.
std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Folders are listed as well as files, so an empty folder counts in a comparison. A missing
// `folder` gives an empty list, and sorting removes the unspecified order of directory iteration.
std::vector<std::string> listTree(const fs::path& folder) {
    std::vector<std::string> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        paths.push_back(fs::relative(it->path(), folder).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string treeDifference(const fs::path& expected, const fs::path& actual) {
    const auto want = listTree(expected), have = listTree(actual);
    if (want != have)
        return "different entries: expected " + ::testing::PrintToString(want) + ", got " +
               ::testing::PrintToString(have);
    // The lists are equal here, so each relative path exists on both sides and only contents are
    // left to compare. The first mismatch is returned.
    for (const auto& relative : want)
        if (fs::is_regular_file(expected / relative) &&
            readFile(expected / relative) != readFile(actual / relative))
            return "different bytes in " + relative;
    return {};
}

} // namespace e2e
