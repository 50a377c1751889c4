#include "channel/PassiveHttp.h"

#include "channel/LocalServer.h"
#include "task/Waits.h"

#include <chrono>
#include <string_view>
#include <uriparser/Uri.h>

namespace Moravel {

namespace {
using Clock = std::chrono::steady_clock;

// The URL's path, from the "/" after its host and optional port, without query
// or fragment; empty when the URL does not parse or names no host.
std::string pathOf(const std::string& url) {
    UriUriA uri;
    const char* error = nullptr;
    if (uriParseSingleUriA(&uri, url.c_str(), &error) != URI_SUCCESS)
        return {};
    std::string path;
    if (uri.hostText.first) {
        const char* from = uri.portText.first ? uri.portText.afterLast : uri.hostText.afterLast;
        const std::string_view rest(from, static_cast<size_t>(url.c_str() + url.size() - from));
        const size_t slash = rest.find('/');
        const size_t end = rest.find_first_of("?#");
        if (slash != std::string_view::npos && (end == std::string_view::npos || slash < end))
            path = rest.substr(slash, end == std::string_view::npos ? std::string_view::npos : end - slash);
        else
            path.push_back('/');
    }
    uriFreeUriMembersA(&uri);
    return path;
}

// Waits until the request ends, the channel is stopped, or the peer has been
// silent for a whole wait; false when no complete request was served.
bool awaitPeer(PassiveEntry& entry) {
    uint64_t lastPosition = entry.position;
    std::unique_lock lock(entry.mutex);
    while (!entry.done && !entry.stopped) {
        const auto began = Clock::now();
        entry.wake.wait_for(lock, waits().peerSilence, [&] { return entry.done || entry.stopped; });
        if (entry.done || entry.stopped)
            break;
        const uint64_t position = entry.position;
        if (Clock::now() - began > waits().peerSilenceThreshold && position == lastPosition)
            break;
        lastPosition = position;
    }
    // A request served whole before a late stop still counts: its bytes are all there.
    return entry.done && entry.served && entry.position == entry.total;
}
} // namespace

PassiveHttp::~PassiveHttp() {
    withdrawAnnounced();
}

void PassiveHttp::announce(const std::vector<std::string>& urls) {
    withdrawAnnounced();
    for (const std::string& url : urls)
        if (std::string path = pathOf(url); !path.empty())
            announced_.push_back(std::move(path));
    LocalServer::announce(announced_);
}

void PassiveHttp::withdrawAnnounced() {
    if (announced_.empty())
        return;
    LocalServer::withdraw(announced_);
    announced_.clear();
}

bool PassiveHttp::serve(const std::string& url, const std::shared_ptr<PassiveEntry>& entry) {
    const std::string path = pathOf(url);
    if (path.empty() || stopped())
        return false;
    {
        std::lock_guard lock(waitingMutex);
        waiting = entry;
    }
    if (stopped()) // a stop between the check above and publishing the entry
        entry->stop();
    bool complete = false;
    if (LocalServer::add(path, entry)) {
        complete = awaitPeer(*entry);
        LocalServer::remove(path, entry.get());
    }
    // A connection may still hold the entry; from here on it can no longer call
    // into the caller's sink, source or progress function.
    entry->release();
    std::lock_guard lock(waitingMutex);
    waiting.reset();
    return complete;
}

bool PassiveHttp::receive(const std::string& url, DataSink sink, uint64_t offset) {
    auto entry = std::make_shared<PassiveEntry>();
    entry->direction = PassiveEntry::Direction::Receive;
    entry->sink = std::move(sink);
    entry->startOffset = offset;
    entry->position = offset;
    entry->total = 0;
    entry->limit = receiveLimit;
    entry->progress = progress;
    return serve(url, entry);
}

bool PassiveHttp::send(DataSource source, uint64_t offset, uint64_t size, const std::string& url) {
    if (offset > size)
        return false;
    auto entry = std::make_shared<PassiveEntry>();
    entry->direction = PassiveEntry::Direction::Send;
    entry->source = std::move(source);
    entry->startOffset = offset;
    entry->position = offset;
    entry->total = size;
    entry->progress = progress;
    return serve(url, entry);
}

void PassiveHttp::stop() {
    Transfer::stop();
    std::lock_guard lock(waitingMutex);
    if (waiting)
        waiting->stop();
}

void PassiveHttp::acquireServer() {
    LocalServer::acquire();
}

void PassiveHttp::releaseServer() {
    LocalServer::release();
}

int PassiveHttp::listenPort() {
    return LocalServer::port();
}

} // namespace Moravel
