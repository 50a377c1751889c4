#include "channel/LocalServer.h"

#include "channel/PeerRequest.h"
#include "task/Hooks.h"
#include "task/LogFormat.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

namespace Moravel {

const std::vector<uint16_t> LocalServer::defaultPorts = {8080, 8000, 8888, 8668, 3882};

namespace {
// Anyone on the network can connect: a connection that has not asked for a waiting
// path is dropped after this much silence (servingTimeoutSeconds once it has).
constexpr unsigned firstRequestTimeoutSeconds = 3;
// Idle or slow clients cannot hold more than this many connection threads, and one
// address no more than its share, so that a neighbour cannot take every slot.
constexpr unsigned connectionLimit = 64;
constexpr unsigned connectionsPerAddress = 8;
// Each connection's memory, where its uploaded bytes are read: the default 32 KiB
// hands a PUT's body to the file in 16 KiB pieces, one read and one write each.
constexpr size_t connectionMemory = 256 * 1024;
// How long a request for an announced path waits for its registration.
constexpr auto announcedWait = std::chrono::seconds(5);

// Lifecycle: changed only by acquire and release, which are serialised.
std::mutex lifecycleMutex;
int users = 0;
MHD_Daemon* runningDaemon = nullptr;
std::atomic<int> listeningPort{0};
std::vector<uint16_t> candidatePorts = LocalServer::defaultPorts;

std::mutex registrationsMutex;
std::map<std::string, std::shared_ptr<PassiveEntry>> registrations;
std::map<std::string, int> announced; // path -> announces not yet withdrawn
int routesAwaited = 0;
int requestsWaiting = 0;
std::condition_variable registrationsChanged;

std::shared_ptr<PassiveEntry> takeEntry(const std::string& path) {
    std::unique_lock lock(registrationsMutex);
    const auto deadline = std::chrono::steady_clock::now() + announcedWait;
    for (;;) {
        const auto found = registrations.find(path);
        if (found != registrations.end()) {
            auto entry = std::move(found->second);
            registrations.erase(found);
            return entry;
        }
        const bool expected = announced.count(path) != 0 || routesAwaited > 0;
        if (!expected || listeningPort == 0)
            return nullptr;
        ++requestsWaiting;
        const auto waited = registrationsChanged.wait_until(lock, deadline);
        --requestsWaiting;
        if (waited == std::cv_status::timeout)
            return nullptr;
    }
}

// Paths are compared as the peer wrote them, percent escapes included.
size_t keepEscaped(void*, MHD_Connection*, char* text) {
    return std::char_traits<char>::length(text);
}

MHD_Daemon* startOn(uint16_t port) {
    const EntryLookup lookup = takeEntry;
    return MHD_start_daemon(MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD, port, nullptr,
                            nullptr, answerPeerRequest, reinterpret_cast<void*>(lookup),
                            MHD_OPTION_CONNECTION_TIMEOUT, firstRequestTimeoutSeconds,
                            MHD_OPTION_CONNECTION_LIMIT, connectionLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
                            connectionsPerAddress, MHD_OPTION_CONNECTION_MEMORY_LIMIT, connectionMemory,
                            MHD_OPTION_NOTIFY_COMPLETED, finishPeerRequest, nullptr,
                            MHD_OPTION_UNESCAPE_CALLBACK, keepEscaped, nullptr, MHD_OPTION_END);
}

void startDaemon() {
    for (const uint16_t port : candidatePorts) {
        runningDaemon = startOn(port);
        if (!runningDaemon)
            continue;
        const MHD_DaemonInfo* info = MHD_get_daemon_info(runningDaemon, MHD_DAEMON_INFO_BIND_PORT);
        listeningPort = info ? info->port : port;
        logFormat("Listen port: %1%\n", listeningPort.load());
        return;
    }
    writeError("MHD_start_daemon failed!\n");
}
} // namespace

void LocalServer::acquire() {
    std::lock_guard lock(lifecycleMutex);
    ++users;
    if (runningDaemon) {
        logMessage("daemon is running\n");
        return;
    }
    startDaemon();
}

void LocalServer::release() {
    std::lock_guard lock(lifecycleMutex);
    if (users == 0) {
        logMessage("daemon is not running\n");
        return;
    }
    if (--users > 0) {
        logMessage("daemon is running\n");
        return;
    }
    logMessage("Stop daemon\n");
    listeningPort = 0;
    {
        // Requests waiting for a path end now, or stopping would wait for them.
        std::lock_guard registrationsLock(registrationsMutex);
        announced.clear();
    }
    registrationsChanged.notify_all();
    if (runningDaemon)
        MHD_stop_daemon(runningDaemon);
    runningDaemon = nullptr;
    std::map<std::string, std::shared_ptr<PassiveEntry>> dropped;
    {
        std::lock_guard registrationsLock(registrationsMutex);
        dropped.swap(registrations);
    }
    // Nobody can reach them any more: their waiters need not sit out the silence.
    for (auto& [path, entry] : dropped)
        entry->finish(false);
}

int LocalServer::port() {
    return listeningPort;
}

bool LocalServer::add(const std::string& path, std::shared_ptr<PassiveEntry> entry) {
    if (listeningPort == 0)
        return false;
    {
        std::lock_guard lock(registrationsMutex);
        registrations[path] = std::move(entry);
    }
    registrationsChanged.notify_all();
    return true;
}

void LocalServer::remove(const std::string& path, const PassiveEntry* entry) {
    std::lock_guard lock(registrationsMutex);
    const auto found = registrations.find(path);
    if (found != registrations.end() && found->second.get() == entry)
        registrations.erase(found);
}

void LocalServer::announce(const std::vector<std::string>& paths) {
    std::lock_guard lock(registrationsMutex);
    for (const std::string& path : paths)
        ++announced[path];
}

void LocalServer::withdraw(const std::vector<std::string>& paths) {
    {
        std::lock_guard lock(registrationsMutex);
        for (const std::string& path : paths) {
            const auto found = announced.find(path);
            if (found != announced.end() && --found->second <= 0)
                announced.erase(found);
        }
    }
    registrationsChanged.notify_all();
}

void LocalServer::awaitRoute() {
    std::lock_guard lock(registrationsMutex);
    ++routesAwaited;
}

void LocalServer::routeKnown() {
    {
        std::lock_guard lock(registrationsMutex);
        if (routesAwaited > 0)
            --routesAwaited;
    }
    registrationsChanged.notify_all();
}

int LocalServer::waitingRequests() {
    std::lock_guard lock(registrationsMutex);
    return requestsWaiting;
}

bool LocalServer::registered(const std::string& path) {
    std::lock_guard lock(registrationsMutex);
    return registrations.count(path) != 0;
}

void LocalServer::setCandidatePorts(std::vector<uint16_t> ports) {
    std::lock_guard lock(lifecycleMutex);
    candidatePorts = std::move(ports);
}

} // namespace Moravel
