// Whole key transfers through the reference service on loopback, each side a
// process of its own (this program run again as a sender or a receiver), key
// exchange included, against curl fetching the same data from nginx:
//
//   - a large file, disk to disk, in each of the service's three routes
//     (receiver passive, sender passive, relay), against curl GET from nginx;
//   - 1,000 files of 4 KiB in each route, against curl fetching the same files
//     from nginx over one connection;
//   - many small files (100,000 by default) directly and through the relay: the
//     time per file against that of the same route's 1,000-file run, and the
//     peak resident memory of each side and of the service.
//
// Every figure is the best of several turns, with the baseline measured in the
// same run; a failed transfer or a failed baseline makes the run fail.
//
//   transfer_bench [MiB] [small files] [many files] [turns] [route]
//   (defaults 1024 1000 100000 3, every route; 0 files leaves that case out)
#include "engine/DownloadTask.h"
#include "engine/UploadTask.h"
#include "net/AuthTokenValue.h"
#include "net/Tls.h"
#include "nginx_baseline.h"
#include "support/api_key.h"
#include "support/service_process.h"
#include "task/Hooks.h"
#include "version/UpdateDeviceTask.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

struct Options : Moravel::BaseOptionValue {
    std::string url;
    std::string serverUrl() override { return url; }
    bool keepExistingFiles() override { return false; }
};

// ---- The two sides, each run as a process of its own ----

// Core log lines on standard error when TRIVANE_LOG=1, for looking into a slow run.
void logWhenAsked() {
    if (const char* log = std::getenv("TRIVANE_LOG"); !log || *log != '1')
        return;
    // Each line after the milliseconds since the epoch, so that both sides' lines can be merged.
    static const auto stamp = [] {
        return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    Moravel::setLogHandlers(
        [](int, const char* text) { std::fprintf(stderr, "%.3f %s", stamp(), text); },
        [](int, const wchar_t* text) { std::fprintf(stderr, "%.3f %ls", stamp(), text); });
}

// transfer_bench --send <rest url> <ca file> <path>: prints the key on a line, then sends.
// transfer_bench --receive <rest url> <ca file> <key> <folder>: receives.
int runSide(int argc, char** argv) {
    if (argc != 6)
        return 2;
    const bool sending = std::strcmp(argv[1], "--send") == 0;
    logWhenAsked();
    Moravel::setApiKey(test_support::apiKey);
    Moravel::setCaFile(argv[3]);
    Options options;
    options.url = argv[2];
    Moravel::AuthTokenValue device;
    int finished = 0;
    std::unique_ptr<Moravel::TransferTask> task;
    if (sending) {
        task = std::make_unique<Moravel::UploadTask>(std::vector<std::wstring>{wide(argv[4])}, false, false);
        task->callback = [&](int kind, int code, const void* data) {
            if (code == Moravel::Code::PREPARING_UPDATED_KEY) {
                const auto& key = *static_cast<const std::wstring*>(data);
                std::printf("key %s\n", std::string(key.begin(), key.end()).c_str());
                std::fflush(stdout);
            }
            if (kind == Moravel::Kind::Finished)
                finished = code;
        };
    } else {
        Moravel::UpdateDeviceTask registration;
        registration.setAuthToken(&device);
        registration.setOptions(&options);
        registration.start();
        registration.wait();
        std::printf("ready\n");
        std::fflush(stdout);
        char go[8];
        if (!std::fgets(go, sizeof go, stdin))
            return 1;
        task = std::make_unique<Moravel::DownloadTask>(wide(argv[4]), wide(argv[5]));
        task->callback = [&](int kind, int code, const void*) {
            if (kind == Moravel::Kind::Finished)
                finished = code;
        };
    }
    task->setAuthToken(&device);
    task->setOptions(&options);
    task->start();
    task->wait();
    return finished == Moravel::Code::FINISHED_SUCCESS ? 0 : 1;
}

// ---- The driver ----

struct Child {
    pid_t pid = -1;
    int output = -1; // its standard output
    int input = -1;  // its standard input
};

// The words of TRIVANE_BENCH_SIDE_WRAP, put before each side's command ("heaptrack -o /tmp/side"
// to see where a side's memory goes); its figures are then the wrapper's.
std::vector<std::string> sideWrapper() {
    std::vector<std::string> words;
    if (const char* wrap = std::getenv("TRIVANE_BENCH_SIDE_WRAP")) {
        std::istringstream in(wrap);
        for (std::string word; in >> word;)
            words.push_back(word);
    }
    return words;
}

// This program again, with its standard input and output on pipes.
Child spawnSelf(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = sideWrapper();
    const bool wrapped = !command.empty();
    if (wrapped)
        command.push_back(fs::read_symlink("/proc/self/exe").string());
    command.insert(command.end(), arguments.begin() + (wrapped ? 1 : 0), arguments.end());
    std::vector<char*> argv;
    for (const auto& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    Child child;
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return child;
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    const int spawned =
        wrapped ? posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ)
                : posix_spawn(&child.pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    if (spawned != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    child.output = out[0];
    child.input = in[1];
    return child;
}

// A field of /proc/PID/status in KiB ("VmHWM": the peak resident memory so far).
long statusKib(pid_t pid, const std::string& field) {
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field.c_str(), field.size()) == 0 && line[field.size()] == ':')
            kib = std::atol(line + field.size() + 1);
    std::fclose(status);
    return kib;
}

struct Ended {
    bool ok = false;
    long peakKib = 0;
};

Ended waitFor(pid_t pid) {
    int status = 0;
    rusage usage{};
    Ended ended;
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        ended.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ended.peakKib = usage.ru_maxrss;
    }
    return ended;
}

// The rest of the first line a side prints that starts with `word` (a wrapper may print its own
// lines first); none when the side ends without one.
std::optional<std::string> readSaid(int fd, const std::string& word) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1) {
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        if (line.starts_with(word))
            return line.substr(word.size());
        line.clear();
    }
    return std::nullopt;
}

struct TransferRun {
    double seconds = -1; // from the registered receiver's start to both ends' success; negative: failed
    long senderKib = 0, receiverKib = 0;
};

// One key transfer of `path` into `into`, sender and receiver as two processes.
TransferRun keyTransfer(const servicetest::ServiceProcess& service, const std::string& path,
                        const std::string& into) {
    const std::string rest = "https://127.0.0.1:" + std::to_string(service.port()) + "/api/v1/";
    TransferRun run;
    Child sender = spawnSelf({"transfer_bench", "--send", rest, service.caFile(), path, "-"});
    if (sender.pid < 0)
        return run;
    ::close(sender.input);
    const std::string key = readSaid(sender.output, "key ").value_or("");
    ::close(sender.output);
    Child receiver;
    if (!key.empty())
        receiver = spawnSelf({"transfer_bench", "--receive", rest, service.caFile(), key, into});
    // The receiving device is registered before the clock starts, as an installed one is.
    if (receiver.pid < 0 || !readSaid(receiver.output, "ready")) {
        if (receiver.pid > 0)
            ::kill(receiver.pid, SIGKILL);
        waitFor(receiver.pid);
        ::kill(sender.pid, SIGKILL);
        waitFor(sender.pid);
        return run;
    }
    const auto began = Clock::now();
    const bool told = ::write(receiver.input, "go\n", 3) == 3;
    ::close(receiver.input);
    ::close(receiver.output);
    const Ended received = waitFor(receiver.pid);
    const Ended sent = waitFor(sender.pid);
    if (told && received.ok && sent.ok)
        run.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    run.senderKib = sent.peakKib;
    run.receiverKib = received.peakKib;
    return run;
}

bool sameContent(const fs::path& a, const fs::path& b) {
    return runProgram({"cmp", "-s", a.string(), b.string()});
}

bool sameFolder(const fs::path& a, const fs::path& b) {
    return runProgram({"diff", "-rq", a.string(), b.string()});
}

// The best of `turns` timed runs; negative when any run failed.
double bestOf(int turns, const std::function<double()>& run) {
    double best = -1;
    const bool eachTurn = std::getenv("TRIVANE_LOG") != nullptr;
    for (int i = 0; i < turns; ++i) {
        const double seconds = run();
        if (eachTurn)
            std::fprintf(stderr, "turn %d: %.3f s\n", i + 1, seconds);
        if (seconds < 0)
            return -1;
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

double secondsOf(const std::function<bool()>& run) {
    const auto began = Clock::now();
    if (!run())
        return -1;
    return std::chrono::duration<double>(Clock::now() - began).count();
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Small files with content of their own, made quickly: many thousands of them.
bool makeSmallFiles(const fs::path& folder, int count, size_t size) {
    std::string content(size, '\0');
    uint32_t state = 2463534242u;
    for (auto& byte : content) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    for (int i = 0; i < count; ++i) {
        const std::string stamp = std::to_string(i) + "\n";
        content.replace(0, stamp.size(), stamp); // no two files alike
        const int fd =
            ::open((folder / ("f" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool written = fd >= 0 && ::write(fd, content.data(), size) == static_cast<ssize_t>(size);
        if (fd >= 0)
            ::close(fd);
        if (!written)
            return false;
    }
    return true;
}

const char* const routes[] = {"receiver-passive", "sender-passive", "relay"};

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--send") == 0 || std::strcmp(argv[1], "--receive") == 0))
        return runSide(argc, argv);
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int smallCount = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int manyCount = argc > 3 ? std::atoi(argv[3]) : 100000;
    const int turns = std::max(1, argc > 4 ? std::atoi(argv[4]) : 3);
    const std::string onlyRoute = argc > 5 ? argv[5] : "";

    const fs::path dir = fs::temp_directory_path() / fs::unique_path("transfer-bench-%%%%-%%%%");
    const fs::path served = dir / "served";
    fs::create_directories(served / ".incoming");
    fs::create_directories(served / "small");
    fs::create_directories(dir / "many");
    const std::string large = (served / "large").string();
    bool made = makeTestFile(large, mib << 20);
    made = made && makeSmallFiles(served / "small", smallCount, 4096) &&
           makeSmallFiles(dir / "many", manyCount, 4096);
    if (!made) {
        std::fprintf(stderr, "cannot write the test files in %s\n", dir.c_str());
        return 1;
    }
    const double megabytes = static_cast<double>(mib << 20) / 1e6;
    int status = 0;

    // Baselines: curl from nginx, the large file to disk and the small files over one connection.
    NginxBaseline nginx(served.string(), dir.string());
    const fs::path curlCopy = dir / "curl-copy", curlSmall = dir / "curl-small";
    const double curlLarge = !nginx.running() ? -1 : bestOf(turns, [&] {
        fs::remove(curlCopy);
        const double seconds = secondsOf([&] { return nginx.download("large", curlCopy.string()); });
        return seconds > 0 && sameContent(large, curlCopy) ? seconds : -1;
    });
    const double curlFiles = !nginx.running() || smallCount < 1 ? -1 : bestOf(turns, [&] {
        fs::remove_all(curlSmall);
        fs::create_directories(curlSmall);
        const double seconds = secondsOf([&] {
            return nginx.downloadMany("small/f[0-" + std::to_string(smallCount - 1) + "]",
                                      (curlSmall / "f#1").string());
        });
        return seconds > 0 && sameFolder(served / "small", curlSmall) ? seconds : -1;
    });
    fs::remove(curlCopy);
    fs::remove_all(curlSmall);
    if (curlLarge < 0 || (smallCount > 0 && curlFiles < 0)) {
        std::fprintf(stderr, "the nginx/curl baseline failed: no ratio can be given\n");
        fs::remove_all(dir);
        return 1;
    }
    const double curlRate = megabytes / curlLarge;

    std::printf("key transfers through the reference service, loopback, each side a process, best of %d\n",
                turns);
    std::printf("%-40s %12s %12s %8s\n", "work", "measured", "baseline", "ratio");
    std::printf("%-40s %7.1f MB/s %12s %8s\n", "curl GET from nginx, to disk", curlRate, "", "");
    if (smallCount > 0)
        std::printf("%-40s %9.3f s %12s %8s\n",
                    ("curl GET of " + std::to_string(smallCount) + " files, one connection").c_str(),
                    curlFiles, "", "");

    for (const char* route : routes) {
        if (!onlyRoute.empty() && onlyRoute != route)
            continue;
        servicetest::ServiceProcess service({"--mode", route},
                                            (dir / (std::string("service-") + route)).string(), true);
        const fs::path into = dir / (std::string("in-") + route);
        const double seconds = bestOf(turns, [&] {
            fs::remove_all(into);
            const double s = keyTransfer(service, large, into.string()).seconds;
            return s > 0 && sameContent(large, into / "large") ? s : -1;
        });
        fs::remove_all(into);
        const std::string work = std::string("1 file of ") + std::to_string(mib) + " MiB, " + route;
        if (seconds < 0) {
            std::printf("%-40s %12s\n", work.c_str(), "failed");
            status = 1;
        } else {
            const double rate = megabytes / seconds;
            const double ratio = rate / curlRate;
            std::printf("%-40s %7.1f MB/s %7.1f MB/s %8.3f\n", work.c_str(), rate, curlRate, ratio);
            // The direct routes should run at disk speed; the relay has no such target.
            const bool direct = std::string(route) != "relay";
            printSummary(work, format("%.1f MB/s", rate), format("%.1f MB/s curl<-nginx", curlRate), ratio,
                         direct ? ">= 0.95" : "-", !direct || ratio >= 0.95);
        }

        if (smallCount < 1)
            continue;
        const double files = bestOf(turns, [&] {
            fs::remove_all(into);
            const double s = keyTransfer(service, (served / "small").string(), into.string()).seconds;
            return s > 0 && sameFolder(served / "small", into / "small") ? s : -1;
        });
        fs::remove_all(into);
        const std::string filesWork = std::to_string(smallCount) + " files of 4 KiB, " + route;
        if (files < 0) {
            std::printf("%-40s %12s\n", filesWork.c_str(), "failed");
            status = 1;
            continue;
        }
        const double ratio = files / curlFiles;
        std::printf("%-40s %9.3f s %9.3f s %8.2f  (%.2f ms a file)\n", filesWork.c_str(), files, curlFiles,
                    ratio, 1000 * files / smallCount);
        const double limit = std::string(route) == "relay" ? 2.0 : 1.0;
        printSummary(filesWork, format("%.3f s", files), format("%.3f s curl<-nginx", curlFiles), ratio,
                     format("<= %.0f s", limit), files <= limit * smallCount / 1000.0);
        const double routePerFile = files / smallCount;

        if (std::string(route) == "sender-passive" || manyCount < 1)
            continue;
        // Many files once: time per file against the 1,000-file run's, and each side's memory.
        TransferRun many;
        const double manySeconds = secondsOf([&] {
            many = keyTransfer(service, (dir / "many").string(), into.string());
            return many.seconds > 0 && sameFolder(dir / "many", into / "many");
        });
        fs::remove_all(into);
        const std::string manyWork = std::to_string(manyCount) + " files of 4 KiB, " + route;
        if (manySeconds < 0) {
            std::printf("%-40s %12s\n", manyWork.c_str(), "failed");
            status = 1;
            continue;
        }
        const double perFile = many.seconds / manyCount;
        const double growth = perFile / routePerFile;
        const long serviceKib = statusKib(service.pid(), "VmHWM");
        std::printf("%-40s %9.3f s %12s %8s  (%.2f ms a file, %.2f x the %d-file run's)\n", manyWork.c_str(),
                    many.seconds, "", "", 1000 * perFile, growth, smallCount);
        std::printf("%-40s sender %.1f MiB, receiver %.1f MiB, service %.1f MiB peak resident\n", "",
                    many.senderKib / 1024.0, many.receiverKib / 1024.0, serviceKib / 1024.0);
        printSummary(manyWork + ", time per file", format("%.2f ms", 1000 * perFile),
                     format(("%.2f ms at " + std::to_string(smallCount)).c_str(), 1000 * routePerFile),
                     growth, "<= 1.3", growth <= 1.3);
        const double peakMib = std::max({many.senderKib, many.receiverKib, serviceKib}) / 1024.0;
        printSummary(manyWork + ", peak RSS of a side or the service", format("%.1f MiB", peakMib), "-",
                     peakMib / 200, "< 200 MiB", peakMib < 200);
    }
    fs::remove_all(dir);
    return status;
}
