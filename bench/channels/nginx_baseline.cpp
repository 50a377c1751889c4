/*
 * Runs a private nginx on a loopback port and drives it with curl, as a yardstick for other
 * transfers. The constructor writes a configuration, starts the server and waits until it accepts
 * connections; the destructor stops it and waits for its exit. Each transfer is a separate curl
 * process whose exit status becomes the bool result. The file also makes repeatable test files,
 * hashes files to compare their content, and prints result lines in a fixed format.
 */
#include "nginx_baseline.h"

#include "support/free_port.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
// Tells whether something listens on the port by connecting once and closing at once, without
// sending a request.
bool accepting(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

pid_t spawn(const std::vector<std::string>& arguments) {
    // The pointers refer to the caller's strings, which outlive the spawn call; the list must end
    // with a null pointer.
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp looks the program up in PATH and returns an error number on failure, so any
    // nonzero value means no child.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}
} // namespace

bool runProgram(const std::vector<std::string>& arguments) {
    const pid_t pid = spawn(arguments);
    int status = 0;
    // The pid test must come first: waitpid with -1 would wait for any child, including a running
    // nginx. Death by a signal counts as failure, just like a nonzero exit status.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

NginxBaseline::NginxBaseline(const std::string& root, const std::string& workDir, const NginxTls& tls)
    : tls_(tls) {
    port = test_support::freeLoopbackPort();
    const bool https = !tls.certificateChain.empty();
    const std::string config = workDir + "/nginx.conf";
    // Workers run as this user, so they read and write the same files as the benchmark.
    const passwd* user = ::getpwuid(::geteuid());
    // The temporary stream closes at the end of this statement, so the configuration is on disk
    // before nginx starts. "daemon off" keeps nginx as the direct child, so that the pid from
    // spawn is the one to signal and wait for. A body size limit of 0 turns the limit off, which
    // large uploads need.
    std::ofstream(config) << "daemon off;\n"
                          << (user && ::geteuid() == 0 ? "user " + std::string(user->pw_name) + ";\n" : "")
                          << "worker_processes 1;\n"
                          << "pid " << workDir << "/nginx.pid;\n"
                          << "error_log " << workDir << "/error.log;\n"
                          << "events { worker_connections 64; }\n"
                          << "http {\n"
                          << "  access_log off;\n"
                          << "  client_body_temp_path " << root << "/.incoming;\n"
                          << "  client_max_body_size 0;\n"
                          << "  server {\n"
                          << "    listen 127.0.0.1:" << port << (https ? " ssl" : "") << ";\n"
                          << (https ? "    ssl_certificate " + tls.certificateChain +
                                          ";\n    ssl_certificate_key " + tls.keyFile + ";\n"
                                    : "")
                          << "    root " << root << ";\n"
                          << "    location / { dav_methods PUT; }\n"
                          << "  }\n"
                          << "}\n";
    // -e sets the error log for the time before the configuration has been read.
    pid = spawn({"nginx", "-p", workDir, "-c", config, "-e", workDir + "/error.log"});
    // Polls up to 200 times with 10 ms between tries, so about 2 seconds at most, and not at all
    // when the spawn failed.
    for (int i = 0; i < 200 && pid > 0 && !accepting(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A port of 0 records that no server answered.
    if (!accepting(port))
        port = 0;
}

NginxBaseline::~NginxBaseline() {
    // SIGQUIT asks nginx to finish its open requests and exit. Waiting afterwards collects the
    // child and ensures that the caller can delete the directories once this returns.
    if (pid > 0) {
        ::kill(pid, SIGQUIT);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

std::string NginxBaseline::url(const std::string& name) const {
    return (tls_.certificateChain.empty() ? "http" : "https") + std::string("://127.0.0.1:") +
           std::to_string(port) + "/" + name;
}

std::vector<std::string> NginxBaseline::curl() const {
    // With -f an HTTP error gives a nonzero exit status, which runProgram turns into false;
    // without it an error page would pass as a download. A CA file is named only when one was
    // given.
    if (tls_.caFile.empty())
        return {"curl", "-sf"};
    return {"curl", "-sf", "--cacert", tls_.caFile};
}

bool NginxBaseline::download(const std::string& name, const std::string& target) const {
    auto command = curl();
    command.insert(command.end(), {"-o", target, url(name)});
    return runProgram(command);
}

// curl itself expands the pattern in the URL, so one process fetches all the files; targets can
// use #1 for the part that matched.
bool NginxBaseline::downloadMany(const std::string& glob, const std::string& targets) const {
    auto command = curl();
    command.insert(command.end(), {"-o", targets, url(glob)});
    return runProgram(command);
}

bool NginxBaseline::upload(const std::string& source, const std::string& name) const {
    auto command = curl();
    // -T sends the file as a PUT request, and the response body is thrown away.
    command.insert(command.end(), {"-o", "/dev/null", "-T", source, url(name)});
    return runProgram(command);
}

// Repeats one pseudo-random block of 1 MiB. The fixed seed gives the same content in every run.
bool makeTestFile(const std::string& path, unsigned long long size) {
    std::string block(1 << 20, '\0');
    uint32_t state = 12345;
    for (auto& byte : block) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        byte = static_cast<char>(state >> 24);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    for (unsigned long long written = 0; ok && written < size; written += block.size())
        ok = ::write(fd, block.data(), std::min<unsigned long long>(block.size(), size - written)) > 0;
    ::close(fd);
    return ok;
}

// Returns the SHA-256 as 64 hex digits, or an empty string when the file cannot be opened, read or
// hashed. Callers must test for empty before comparing two results.
std::string contentHash(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // The deleter frees the context on every way out, including the early return below.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    std::vector<char> block(1 << 20);
    // A read of 0 bytes is the normal end; a negative one clears ok and so leads to the empty
    // result.
    for (ssize_t n; ok && (n = ::read(fd, block.data(), block.size())) != 0;)
        ok = n > 0 && EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(n)) == 1;
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return {};
    std::string text;
    // Two digits and the terminator that snprintf adds.
    char hex[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

// Prints one line with fields divided by "|", so the texts passed in must not contain that
// character. The verdict comes from the caller; ratio and target are not compared here.
void printSummary(const std::string& work, const std::string& measured, const std::string& baseline,
                  double ratio, const std::string& target, bool met) {
    std::printf("SUMMARY|%s|%s|%s|%.3f|%s|%s\n", work.c_str(), measured.c_str(), baseline.c_str(), ratio,
                target.c_str(), met ? "met" : "NOT MET");
}
