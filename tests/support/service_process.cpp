/*
 * Starts the service binary as a child process, talks to it over HTTPS and ends it, turning a bad
 * exit into a test failure. start() builds the arguments, forks and reads the child's output until
 * it has the CA file and port that the request helpers need. The API helpers are layers over one
 * curl request, and device and user sign-in build on them. Records live in the data folder or,
 * when the environment names a PostgreSQL host, in a database named after the folder's path.
 * stop() checks the exit status and looks for sanitizer reports in the error file.
 */
#include "support/service_process.h"

#include "support/sanitizer_report.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <json/reader.h>
#include <json/writer.h>
#include <memory>
#include <openssl/evp.h>
#include <optional>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace servicetest {

namespace {

// The child's exit status (128 + signal for a signalled one); nullopt when it still runs after `timeout`.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    // A steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // A child ended by SIGKILL (9) gives 137. WNOHANG returns 0 while the child runs, which
        // falls through to the deadline check.
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Any error but an interrupted call, such as a child already reaped, will not go away by
        // waiting.
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// curl takes a return value other than the size it passed as an error and aborts the transfer, so
// the full size is returned.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* out) {
    std::string line(data, size * count);
    // The status line and the closing blank line also arrive here; having no colon, they are left
    // out.
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // Names are stored in lower case, so tests must look them up that way. A header sent twice
        // keeps its last value.
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r\n") + 1);
        (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
    }
    return size * count;
}

std::string base64(const std::string& text) {
    // Four characters for every started group of 3 bytes, plus one for the zero byte
    // EVP_EncodeBlock adds: 5 bytes need 8 + 1. The resize below drops that zero again.
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Under tests/service/with-postgres.sh (TRIVANE_TEST_PG_HOST names the server's socket folder)
// every data folder gets a database of its own, made on first use, so that a restart on the same
// folder finds its records and no two services share any.
std::vector<std::string> databaseOptions(const std::string& dataDir) {
    const char* host = std::getenv("TRIVANE_TEST_PG_HOST");
    if (!host || !*host)
        return {};
    const char* user = std::getenv("TRIVANE_TEST_PG_USER");
    const char* createdb = std::getenv("TRIVANE_TEST_PG_CREATEDB");
    char name[40];
    // The same folder text gives the same name within a test run. The name is 't' and 16 hex
    // digits, so it needs no quoting in the command or the URL.
    std::snprintf(name, sizeof name, "t%016zx", std::hash<std::string>{}(dataDir));
    const std::string who = user && *user ? user : "postgres";
    const std::string command = std::string(createdb && *createdb ? createdb : "createdb") + " -h '" + host +
                                "' -U '" + who + "' " + name + " >/dev/null 2>&1";
    (void)std::system(command.c_str()); // fails harmlessly when it exists
    // database() relies on this order: the option first, its value second.
    return {"--database", "postgresql://" + who + "@/" + name + "?host=" + host};
}

} // namespace

Json::Value HttpResult::json() const {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    std::string errors;
    // The parse result and error text are dropped, so a malformed body is not told apart from one
    // that lacks the expected members.
    reader->parse(body.data(), body.data() + body.size(), &v, &errors);
    return v;
}

std::string jsonText(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    // An empty indentation writes the value on one line, without line breaks or padding.
    b["indentation"] = "";
    return Json::writeString(b, v);
}

Json::Value fileEntry(const std::string& name, uint64_t size) {
    Json::Value f;
    f["name"] = name;
    f["size"] = Json::UInt64(size);
    // A fixed time makes entries with the same name and size equal.
    f["time"] = 1700000000;
    return f;
}

Json::Value oneFileList() {
    Json::Value list(Json::arrayValue);
    list.append(fileEntry("a.txt", 5));
    return list;
}

Json::Value fileStateBody(const std::string& key, const std::string& state, const Json::Value& files) {
    Json::Value body;
    body["key"] = key;
    body["state"] = state;
    // A null list leaves the "file" member out instead of sending it as null.
    if (!files.isNull())
        body["file"] = files;
    return body;
}

std::string basicAuth(const Device& device) {
    return "Authorization: Basic " + base64(device.id + ":" + device.password);
}

// The same size and seed give the same bytes. i * 31 alone would repeat every 256 bytes; the i /
// 251 term shifts it, so with seed 1 byte 0 is 7 and byte 256 is 8. Lost or misplaced blocks
// therefore show in a comparison.
std::string patternBytes(size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xff);
    return out;
}

bool consistsOf(const std::string& text, const std::string& alphabet, size_t length) {
    return text.size() == length && text.find_first_not_of(alphabet) == std::string::npos;
}

bool isPrefixAndRandomPath(const std::string& text, const std::string& prefix) {
    // starts_with must come first: substr throws when the text is shorter than the prefix.
    return text.starts_with(prefix) && consistsOf(text.substr(prefix.size()), "0123456789abcdef", 32);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // Goes on after the inserted text, so replacing "a" with "aa" ends. `from` must not be empty,
    // as an empty text is found at every position.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Without a data folder it makes a temporary one and holds it as long as this object lives. A
// given folder stays the caller's, so another service can be started on the same records.
ServiceProcess::ServiceProcess(std::vector<std::string> options, std::string dataDir, bool quiet)
    : options_(std::move(options)), quiet_(quiet), dataDir_(std::move(dataDir)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (dataDir_.empty()) {
        ownDataDir_ = std::make_unique<test_support::TempFolder>("trivane-service-test");
        dataDir_ = ownDataDir_->path.string();
    }
    start();
}

// Forks nothing: the port and CA file belong to a service that already runs, and requests go
// there.
ServiceProcess::ServiceProcess(Running running) : port_(running.port), caFile_(std::move(running.caFile)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

// Calls stop(), so a bad exit is reported even when the test did not stop the service itself.
ServiceProcess::~ServiceProcess() {
    if (pid_ > 0)
        stop();
}

void ServiceProcess::start() {
    std::vector<std::string> args{
        TRIVANE_SERVICE_BINARY, "--listen", "127.0.0.1:0", "--data", dataDir_, "--api-key", kApiKey,
        "--use-request-address"};
    // The clock a test moves with moveClock(); without the file it is the real one.
    args.push_back("--test-clock-file");
    args.push_back((logDir_.path / "clock").string());
    // A service given a database of its own (a second node on another's) keeps to it.
    if (std::find(options_.begin(), options_.end(), "--database") == options_.end()) {
        for (auto& o : databaseOptions(dataDir_))
            args.push_back(std::move(o));
    }
    args.insert(args.end(), options_.begin(), options_.end());
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    // One file per start, so that a restarted service's report is its own.
    errorFile_ = (logDir_.path / ("stderr-" + std::to_string(++starts_) + ".txt")).string();
    // O_CLOEXEC closes this descriptor in the child at execv; the copy dup2 makes on standard
    // error does not carry the flag and stays open.
    const int errors = ::open(errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errors < 0)
        throw std::runtime_error("cannot create " + errorFile_);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        // execv wants a null-terminated array of pointers. They point into the strings of `args`,
        // which must not change from here on.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached when execv fails. _exit leaves out the exit handlers and buffered output copied
        // from the test process; the parent sees the pipe end without a port.
        _exit(127);
    }
    // The parent must give up its copy of the write end, or fgets would wait forever after a child
    // that died early.
    close(out[1]);
    close(errors);
    FILE* lines = fdopen(out[0], "r");
    char buffer[4096];
    caFile_.clear();
    port_ = 0;
    while (port_ == 0 && fgets(buffer, sizeof buffer, lines)) {
        std::string line(buffer);
        line.erase(line.find_last_not_of("\n") + 1);
        if (line.starts_with("ca-file: "))
            caFile_ = line.substr(9);
        else if (line.starts_with("listening: "))
            port_ = std::stoi(line.substr(line.rfind(':') + 1));
    }
    fclose(lines);
    if (port_ == 0 || caFile_.empty()) {
        // Waits for the child's end first, so the error text in the exception is complete.
        stop();
        throw std::runtime_error("the service did not start: " + errorText());
    }
}

void ServiceProcess::moveClock(double seconds) {
    // Moves add up: 60 and then 30 leave 90 in the file, the total offset from the real clock.
    clockOffset_ += seconds;
    // Written whole and renamed over: the service never reads half a number.
    const auto path = logDir_.path / "clock";
    const auto next = logDir_.path / "clock.next";
    {
        // The inner block closes the stream, so the number is written out before the rename puts
        // it in place.
        std::ofstream out(next, std::ios::trunc);
        out << clockOffset_ << "\n";
        if (!out)
            throw std::runtime_error("cannot write " + next.string());
    }
    std::filesystem::rename(next, path);
}

std::string ServiceProcess::errorText() const {
    // Reads the file of the latest start; a file that cannot be opened gives an empty string.
    std::ifstream in(errorFile_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the exit status, or -1 when there is no child or its status cannot be had. Trouble is
// reported as a test failure, not as an exception.
int ServiceProcess::stop() {
    if (pid_ <= 0)
        return -1;
    // Cleared before the signal, so that a second call returns -1 and cannot signal an unrelated
    // process that has been given the same id.
    const pid_t pid = std::exchange(pid_, -1);
    ::kill(pid, SIGTERM);
    std::optional<int> status = waitForExit(pid, std::chrono::minutes(1));
    const bool hung = !status;
    if (hung) {
        ::kill(pid, SIGKILL);
        // The killed child must still be waited for, or it would remain as a zombie.
        status = waitForExit(pid, std::chrono::minutes(1));
    }
    const int code = status.value_or(-1);
    // Read after the child has ended, because LeakSanitizer reports at exit.
    const std::string errors = errorText();
    const std::string report = test_support::sanitizerReport(errors);
    if (hung)
        ADD_FAILURE() << "the service did not end within a minute of SIGTERM";
    else if (code != 0)
        ADD_FAILURE() << "the service ended with status " << code;
    if (!report.empty())
        ADD_FAILURE() << "the service's sanitizer reported:\n" << report;
    // HasFailure also covers the failures added just above, so a sanitizer report prints the
    // output even with status 0.
    if (!quiet_ && (::testing::Test::HasFailure() || hung || code != 0))
        std::cerr << "--- the service's error output\n" << errors << "---\n";
    return code;
}

std::string ServiceProcess::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string ServiceProcess::database() const {
    // Stops one short of the end, so "--database" as the last option, with no value after it, is
    // not read past.
    for (size_t i = 0; i + 1 < options_.size(); ++i) {
        if (options_[i] == "--database")
            return options_[i + 1];
    }
    // Derives the same name as start() did, since it depends on the data folder alone.
    const auto own = databaseOptions(dataDir_);
    return own.empty() ? std::string() : own[1];
}

std::string ServiceProcess::storedRecords() const {
    const std::string url = database();
    std::string out;
    if (url.empty()) {
        // Recent SQLite writes can sit in the -wal file before they reach the main one, so both
        // are read. A missing file adds nothing.
        for (const char* name : {"/service.db", "/service.db-wal"}) {
            std::ifstream in(dataDir_ + name, std::ios::binary);
            out += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return out;
    }
    const char* bin = std::getenv("TRIVANE_TEST_PG_BIN");
    // Without TRIVANE_TEST_PG_BIN the shell looks for pg_dump in PATH. The quotes keep the '?' in
    // the URL from the shell.
    const std::string command =
        (bin ? std::string(bin) + "/" : std::string()) + "pg_dump --data-only '" + url + "'";
    FILE* dump = popen(command.c_str(), "r");
    if (!dump)
        return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, dump)) > 0;)
        out.append(buffer, n);
    pclose(dump);
    return out;
}

void ServiceProcess::addUser(const std::string& id, const std::string& password) {
    // Runs the binary a second time on the same data folder. The password goes through standard
    // input and so stays out of the process list; the id and folder stand in single quotes and
    // must not contain one.
    std::string command =
        std::string(TRIVANE_SERVICE_BINARY) + " --data '" + dataDir_ + "' --add-user '" + id + "'";
    const std::string url = database();
    if (!url.empty())
        command += " --database '" + url + "'";
    command += " 2>/dev/null";
    FILE* in = popen(command.c_str(), "w");
    ASSERT_NE(in, nullptr);
    fprintf(in, "%s\n", password.c_str());
    // pclose ends the input and waits for the command, so the user is in place when this returns.
    ASSERT_EQ(pclose(in), 0);
}

// Makes one request on a fresh connection. The status is set after a completed transfer; a failed
// one leaves it at its initial value, though part of a body may have arrived. The service's
// certificate is checked against the CA file it announced.
HttpResult ServiceProcess::request(const std::string& method, const std::string& url, const std::string& body,
                                   const std::vector<std::string>& headers, const std::string& source) const {
    HttpResult result;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const auto& h : headers)
        list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for its time-outs, which would disturb tests with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // A request that asks for "100 Continue" and never gets it fails on the time-out above
    // instead of quietly sending its body after curl's usual second of waiting.
    curl_easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, 600000L);
    // The "host!" prefix makes curl take the source as an address, not as the name of a network
    // interface.
    if (!source.empty())
        curl_easy_setopt(curl, CURLOPT_INTERFACE, ("host!" + source).c_str());
    // Other methods go out as curl's default GET, without the body.
    if (method == "POST" || method == "PUT") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        // curl does not copy these bytes, so `body` must live until the transfer is over. The
        // explicit size lets it contain zero bytes, and an empty body is sent with length 0.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    // curl keeps a pointer to this list, so it is freed after the transfer.
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return result;
}

HttpResult ServiceProcess::api(const std::string& endpoint, const Json::Value& body,
                               const std::string& token) const {
    return apiFrom({}, endpoint, body, token);
}

HttpResult ServiceProcess::apiFrom(const std::string& source, const std::string& endpoint,
                                   const Json::Value& body, const std::string& token) const {
    std::vector<std::string> headers{"Content-Type: application/json",
                                     std::string("Moravel-Key: ") + kApiKey};
    if (!token.empty())
        headers.push_back("Authorization: Bearer " + token);
    // A null body is sent as no bytes at all, not as the JSON text "null".
    return request("POST", url("/api/v1/" + endpoint), body.isNull() ? "" : jsonText(body), headers, source);
}

// Registers the user and signs in on the device, whose token is then replaced by the one from the
// sign-in. "exist_user_id" is accepted, so a second device can sign in with the same account. A
// failed assertion returns early and leaves the token as it was.
void ServiceProcess::signIn(Device& device, const std::string& user, const std::string& password) const {
    Json::Value credentials;
    credentials["user_id"] = user;
    credentials["password"] = password;
    auto registered = api("user/register", credentials, device.token);
    ASSERT_EQ(registered.status, 200);
    std::string error = registered.json()["error"].asString();
    ASSERT_TRUE(error.empty() || error == "exist_user_id") << error;
    auto signedIn = api("auth/user", credentials, device.token);
    ASSERT_EQ(signedIn.status, 200);
    device.token = signedIn.json()["access_token"].asString();
}

HttpResult ServiceProcess::pushPoll(const std::string& token) const {
    return request("POST", url("/push/v1/sub"), "", {"Authorization: Bearer " + token});
}

// Creates a device, then trades its id and password for a token through Basic authentication.
Device ServiceProcess::newDevice(const std::string& profileName) const {
    Json::Value description;
    description["profile_name"] = profileName;
    description["os_type"] = "linux";
    auto created = api("device/create", description).json();
    Device d{created["device_id"].asString(), created["password"].asString(), {}};
    auto auth = request("POST", url("/api/v1/auth/device"), "",
                        {std::string("Moravel-Key: ") + kApiKey, basicAuth(d)});
    d.token = auth.json()["access_token"].asString();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_FALSE(d.token.empty());
    return d;
}

HttpResult ServiceProcess::state(const Device& device, bool sending, const Json::Value& body) const {
    // Authenticates with the device's id and password, not with its token.
    return request("POST", url(sending ? "/transfer/send" : "/transfer/recv"), jsonText(body),
                   {"Content-Type: application/json", basicAuth(device)});
}

std::string forged(const std::string& token) {
    if (token.empty())
        return "0";
    // Changes the first character and keeps the length: "0abc" becomes "1abc", "xabc" becomes
    // "0abc". The result therefore differs from the token whatever it starts with.
    return (token[0] == '0' ? "1" : "0") + token.substr(1);
}

} // namespace servicetest
