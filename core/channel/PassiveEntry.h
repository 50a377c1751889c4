// One passive operation waiting on the local server for its peer. Shared by the
// waiting channel and the connection that serves it, so neither outlives the
// memory the other still reaches.
#pragma once

#include "channel/Transfer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Moravel {

struct PassiveEntry {
    enum class Direction { Receive, Send };

    Direction direction = Direction::Receive;
    DataSink sink;
    DataSource source;
    uint64_t startOffset = 0;    // set by the serving connection from the request
    uint64_t limit = UINT64_MAX; // receiving: a PUT may not reach past this position
    std::atomic<uint64_t> position{0};
    std::atomic<uint64_t> total{0};
    ProgressFunction progress;

    std::atomic<bool> stopped{false};
    std::atomic<bool> done{false};
    std::atomic<bool> served{false}; // the request ended with a complete answer
    std::mutex mutex;
    std::condition_variable wake;

    // A connection holds `access` around every sink, source and progress call;
    // once the owner has set `released` under it, they are never called again.
    std::mutex access;
    bool released = false;

    // The serving request has ended, however it ended.
    void finish(bool complete) {
        std::lock_guard lock(mutex);
        served = complete;
        done = true;
        wake.notify_all();
    }

    void stop() {
        std::lock_guard lock(mutex);
        stopped = true;
        wake.notify_all();
    }

    void release() {
        std::lock_guard lock(access);
        released = true;
    }
};

} // namespace Moravel
