// Sends files under a key through the reference service on loopback and
// receives them in the same process, as two devices: a 1 GiB file directly
// (receiver passive) and through the relay, against curl fetching the same
// file from nginx; then 1,000 small files, with the time per file.
//
//   transfer_bench [MiB] [small files]     (defaults 1024 and 1000)
#include "auth/AuthTokenValue.h"
#include "engine/DownloadTask.h"
#include "engine/UploadTask.h"
#include "net/Tls.h"
#include "nginx_baseline.h"
#include "support/api_key.h"
#include "support/service_process.h"
#include "task/Hooks.h"

#include <boost/filesystem.hpp>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// The reference service in a child process, on a free loopback port (the
// tests' service process, its errors dropped).
class Service {
public:
    Service(const std::string& dataDir, const std::string& mode) {
        try {
            process_ = std::make_unique<servicetest::ServiceProcess>(std::vector<std::string>{"--mode", mode},
                                                                     dataDir, true);
            caFile = process_->caFile();
            address = "127.0.0.1:" + std::to_string(process_->port());
        } catch (const std::exception&) {
            process_.reset();
        }
    }
    bool running() const { return process_ != nullptr; }

    std::string caFile, address;

private:
    std::unique_ptr<servicetest::ServiceProcess> process_;
};

struct Options : Moravel::BaseOptionValue {
    std::string url;
    std::string serverUrl() override { return url; }
    bool keepExistingFiles() override { return false; }
};

// Sends `paths` under a new key and receives them into `into`; seconds from the
// receiver's start to both ends' success, or a negative value on failure.
double keyTransfer(const Service& service, const std::vector<std::wstring>& paths, const std::string& into) {
    Options options;
    options.url = "https://" + service.address + "/api/v1/";
    static Moravel::AuthTokenValue senderDevice, receiverDevice;

    std::mutex mutex;
    std::condition_variable changed;
    std::wstring key;
    int sendResult = 0, receiveResult = 0;

    Moravel::UploadTask send(paths, false, false);
    send.setAuthToken(&senderDevice);
    send.setOptions(&options);
    send.callback = [&](int kind, int code, const void* data) {
        std::lock_guard lock(mutex);
        if (code == Moravel::Code::PREPARING_UPDATED_KEY)
            key = *static_cast<const std::wstring*>(data);
        if (kind == Moravel::Kind::Finished)
            sendResult = code;
        changed.notify_all();
    };
    send.start();
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !key.empty() || sendResult != 0; });
        if (key.empty()) {
            lock.unlock();
            send.wait();
            return -1;
        }
    }
    const auto began = Clock::now();
    Moravel::DownloadTask receive(key, wide(into));
    receive.setAuthToken(&receiverDevice);
    receive.setOptions(&options);
    receive.callback = [&](int kind, int code, const void*) {
        std::lock_guard lock(mutex);
        if (kind == Moravel::Kind::Finished)
            receiveResult = code;
        changed.notify_all();
    };
    receive.start();
    receive.wait();
    send.wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    const bool ok =
        sendResult == Moravel::Code::FINISHED_SUCCESS && receiveResult == Moravel::Code::FINISHED_SUCCESS;
    return ok ? seconds : -1;
}

} // namespace

int main(int argc, char** argv) {
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int smallCount = argc > 2 ? std::atoi(argv[2]) : 1000;
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("transfer-bench-%%%%-%%%%");
    fs::create_directories(dir / "served" / ".incoming");
    fs::create_directories(dir / "small");
    const std::string large = (dir / "served" / "large").string();
    if (!makeTestFile(large, mib << 20))
        return 1;
    for (int i = 0; i < smallCount; ++i)
        if (!makeTestFile((dir / "small" / ("f" + std::to_string(i))).string(), 4096))
            return 1;
    Moravel::setApiKey(test_support::apiKey);
    const double megabytes = static_cast<double>(mib << 20) / 1e6;
    int status = 0;

    NginxBaseline nginx((dir / "served").string(), dir.string());
    double baseline = -1;
    if (nginx.running()) {
        const auto began = Clock::now();
        if (nginx.download("large", (dir / "curl-copy").string()))
            baseline = std::chrono::duration<double>(Clock::now() - began).count();
        fs::remove(dir / "curl-copy");
    }
    std::printf("file: %llu MiB, loopback, disk to disk, key transfer through the service\n",
                static_cast<unsigned long long>(mib));
    std::printf("%-28s %10s %8s\n", "route", "MB/s", "ratio");
    const double baselineRate = baseline > 0 ? megabytes / baseline : 0;
    std::printf("%-28s %7.1f MB/s %8s\n", "curl GET from nginx", baselineRate, "1.000");

    for (const char* mode : {"receiver-passive", "relay"}) {
        const fs::path data = dir / (std::string("service-") + mode);
        Service service(data.string(), mode);
        if (!service.running()) {
            std::fprintf(stderr, "the service did not start\n");
            status = 1;
            continue;
        }
        Moravel::setCaFile(service.caFile);
        const std::string into = (dir / (std::string("in-") + mode)).string();
        const double seconds = keyTransfer(service, {wide(large)}, into);
        const double rate = seconds > 0 ? megabytes / seconds : 0;
        std::printf("%-28s %7.1f MB/s %8.3f\n", (std::string("key transfer, ") + mode).c_str(), rate,
                    baselineRate > 0 ? rate / baselineRate : 0.0);
        if (seconds < 0 || fs::file_size(fs::path(into) / "large") != (mib << 20)) {
            std::fprintf(stderr, "the %s transfer failed\n", mode);
            status = 1;
        }
        fs::remove_all(into);
        if (std::string(mode) == "receiver-passive") {
            const std::string smallInto = (dir / "small-in").string();
            const double smallSeconds = keyTransfer(service, {wide((dir / "small").string())}, smallInto);
            if (smallSeconds < 0) {
                std::fprintf(stderr, "the small-file transfer failed\n");
                status = 1;
            } else {
                std::printf("%d files of 4 KiB, direct: %.2f s in all, %.2f ms per file\n", smallCount,
                            smallSeconds, 1000 * smallSeconds / smallCount);
            }
            fs::remove_all(smallInto);
        }
    }
    fs::remove_all(dir);
    return status;
}
