/*
 * Passes one sender's PUT body to one receiver's GET response through an in-memory queue. open
 * registers a stream under a random id; put and get may arrive in either order, and each claims
 * its end, publishes its start offset and waits for the other's. Then put queues pieces until the
 * buffer limit holds it back, while get drains them. Completion runs both ways: producerDone says
 * everything is queued, consumerDone that everything was written, and only then does the sender
 * get 200. A failure on either side sets broken, which ends both waits.
 */
#include "transfer/Relay.h"

#include "http/Signal.h"
#include "parse/Ranges.h"
#include "parse/Secrets.h"

#include <boost/asio/this_coro.hpp>
#include <list>
#include <memory>
#include <stdexcept>
#include <vector>

namespace trivane::service {

using Clock = std::chrono::steady_clock;

namespace {
constexpr size_t kChunk = 256 * 1024;

// File bytes on their way through, in [begin, end) of `bytes`; pieces are reused, not copied.
struct Piece {
    // Null means no piece was taken; get relies on this to tell an empty queue.
    std::unique_ptr<char[]> bytes;
    size_t begin = 0, end = 0;
    size_t size() const { return end - begin; }
};
} // namespace

// Held by shared pointer, so an end still running keeps its stream after close has dropped it from
// the map.
struct Relay::Stream {
    explicit Stream(uint64_t s) : size(s) {}
    const uint64_t size;
    std::mutex lock;
    // Never reset: a second PUT or GET on the same id is refused even after the first one ended.
    bool putTaken = false, getTaken = false;
    // Empty until that end has come; the opposite end waits for the value to appear.
    std::optional<uint64_t> putStart, getStart;
    // A list, not a deque: a deque takes a block of its own as soon as it exists, and a pass
    // through the relay opens a stream for each of its files (a hundred thousand of them) at once.
    std::list<Piece> chunks;
    std::vector<Piece> spare;
    // Sum of the sizes in `chunks`, changed under the same lock as the list.
    size_t buffered = 0;
    bool producerDone = false, consumerDone = false, broken = false;
    std::shared_ptr<Signal> producer, consumer;

    // The pointer is copied under the lock because the other end may be setting it just then; it
    // is null until that end arrives.
    void wake(const std::shared_ptr<Signal>& who) {
        std::shared_ptr<Signal> s;
        {
            std::lock_guard g(lock);
            s = who;
        }
        if (s)
            s->notify();
    }
    // A reused piece still carries its old begin and end, so the caller must set both before
    // queueing it.
    Piece takeSpare() {
        std::lock_guard g(lock);
        if (spare.empty())
            return Piece{std::make_unique_for_overwrite<char[]>(kChunk)};
        Piece piece = std::move(spare.back());
        spare.pop_back();
        return piece;
    }
    // At most two buffers are kept for reuse; others are freed, as are all that come back after a
    // break.
    void giveBack(Piece piece) {
        std::lock_guard g(lock);
        if (!broken && spare.size() < 2)
            spare.push_back(std::move(piece));
    }
    void wakeProducer() { wake(producer); }
    void wakeConsumer() { wake(consumer); }
    void breakOff() {
        {
            std::lock_guard g(lock);
            broken = true;
            chunks.clear();
            spare.clear();
            buffered = 0;
        }
        wakeProducer();
        wakeConsumer();
    }

    // Waits on `signal` until `ready` holds (checked under the lock) or the deadline passes.
    template <class Ready>
    asio::awaitable<bool> waitFor(Signal& signal, Ready ready, Clock::time_point deadline) {
        // The condition is tested before the deadline, so one that came true at the last moment
        // still counts. The lock is released before suspending, or the other end could not change
        // what is being waited for.
        for (;;) {
            {
                std::lock_guard g(lock);
                if (ready())
                    co_return true;
            }
            if (Clock::now() >= deadline)
                co_return false;
            co_await signal.waitUntil(deadline);
        }
    }
};

std::string Relay::open(uint64_t size) {
    std::string id = randomHex(128);
    std::lock_guard g(lock_);
    streams_.emplace(id, std::make_shared<Stream>(size));
    return id;
}

void Relay::close(const std::string& id) {
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard g(lock_);
        auto it = streams_.find(id);
        if (it == streams_.end())
            return;
        stream = it->second;
        streams_.erase(it);
    }
    // An end that never came must not keep the other one waiting.
    bool abandoned;
    {
        // With both ends taken the stream is left unbroken: get closes it right after success, and
        // a break here would turn the sender's 200 into a 502.
        std::lock_guard g(stream->lock);
        abandoned = !stream->putTaken || !stream->getTaken;
    }
    if (abandoned)
        stream->breakOff();
}

size_t Relay::openStreams() {
    std::lock_guard g(lock_);
    return streams_.size();
}

std::optional<bool> Relay::attached(const std::string& id) {
    auto stream = find(id);
    if (!stream)
        return std::nullopt;
    std::lock_guard g(stream->lock);
    return stream->putTaken || stream->getTaken;
}

std::shared_ptr<Relay::Stream> Relay::find(const std::string& id) {
    std::lock_guard g(lock_);
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second;
}

asio::awaitable<void> Relay::put(const std::string& id, const Request& head, BodyReader& body,
                                 ResponseWriter& out) {
    auto executor = co_await asio::this_coro::executor;
    auto s = find(id);
    auto start = contentRangeStart(head.header("content-range"));
    int refusal = 0;
    if (!s) {
        refusal = 404;
    } else {
        // Checking and claiming under one lock lets only one of two simultaneous PUTs in. With
        // size 1000 and start 400, a declared length must be 600. A 416 claims nothing, so the
        // sender can try again with another range.
        std::lock_guard g(s->lock);
        if (s->putTaken)
            refusal = 404;
        else if (!start || *start > s->size ||
                 (head.contentLength && *head.contentLength != s->size - *start))
            refusal = 416;
        else {
            s->putTaken = true;
            s->putStart = *start;
            s->producer = std::make_shared<Signal>(executor);
        }
    }
    if (refusal) {
        co_await out.writeWhole(textResponse(refusal, ""));
        co_return;
    }
    s->wakeConsumer();
    const auto wait = context_.config.relayWait;
    // Breaks the stream itself on failure, because close does not do so once both ends are taken.
    auto finish = [&](int status) -> asio::awaitable<void> {
        if (status != 200)
            s->breakOff();
        close(id);
        co_await out.writeWhole(textResponse(status, " "));
    };

    bool attached = co_await s->waitFor(
        *s->producer, [&] { return s->getStart || s->broken; }, Clock::now() + wait);
    uint64_t skip = 0;
    {
        std::lock_guard g(s->lock);
        // The receiver may start later than the sender but not earlier, since those bytes would
        // never come. Sender at 400 and receiver at 700 gives a skip of 300; receiver at 100 ends
        // in 504.
        attached = attached && !s->broken && *s->getStart >= *s->putStart;
        if (attached)
            skip = *s->getStart - *s->putStart;
    }
    if (!attached) {
        co_await finish(504);
        co_return;
    }

    const uint64_t expected = s->size - *start;
    uint64_t received = 0;
    try {
        for (;;) {
            Piece piece = s->takeSpare();
            size_t n = co_await body.read(piece.bytes.get(), kChunk);
            if (n == 0)
                break;
            received += n;
            // Possible when the request declared no length; the surplus piece is not queued and
            // the count mismatch below leads to 502.
            if (received > expected)
                break;
            // A resumed receiver already has the first bytes of this stream.
            piece.begin = static_cast<size_t>(std::min<uint64_t>(skip, n));
            piece.end = n;
            // A skip can span pieces: with 300000 to skip and full reads of 262144, the first
            // piece ends up empty and the second begins at 37856.
            skip -= piece.begin;
            if (piece.size() > 0) {
                std::lock_guard g(s->lock);
                if (s->broken)
                    break;
                s->buffered += piece.size();
                s->chunks.push_back(std::move(piece));
            }
            s->wakeConsumer();
            const size_t capacity = context_.config.relayBufferBytes;
            // Tested after queueing, so the buffer may pass the limit by less than one chunk. The
            // deadline starts anew for each piece: it bounds a stall, not the whole transfer.
            if (!co_await s->waitFor(
                    *s->producer, [&] { return s->buffered < capacity || s->broken; }, Clock::now() + wait))
                break;
        }
    } catch (...) {
        // A handler cannot co_await, so finish is not usable here and the stream is ended by hand.
        s->breakOff();
        close(id);
        throw;
    }
    bool complete;
    {
        std::lock_guard g(s->lock);
        // A body that ended early also lands here, and must not set producerDone, which promises
        // the receiver that all bytes are queued.
        complete = received == expected && !s->broken;
        if (complete)
            s->producerDone = true;
    }
    if (!complete) {
        co_await finish(502);
        co_return;
    }
    s->wakeConsumer();
    // One deadline covers everything still buffered, as the sender's 200 has to mean written to
    // the receiver, not merely queued.
    bool delivered = co_await s->waitFor(
        *s->producer, [&] { return s->consumerDone || s->broken; }, Clock::now() + wait);
    co_await finish(delivered && !s->broken ? 200 : 502);
}

asio::awaitable<void> Relay::get(const std::string& id, const Request& head, ResponseWriter& out) {
    auto executor = co_await asio::this_coro::executor;
    auto s = find(id);
    auto start = rangeStart(head.header("range"));
    int refusal = 0;
    if (!s) {
        refusal = 404;
    } else {
        std::lock_guard g(s->lock);
        if (s->getTaken)
            refusal = 404;
        else if (!start || *start > s->size)
            refusal = 416;
        else {
            s->getTaken = true;
            s->getStart = *start;
            s->consumer = std::make_shared<Signal>(executor);
        }
    }
    if (refusal) {
        co_await out.writeWhole(textResponse(refusal, ""));
        co_return;
    }
    s->wakeProducer();
    const auto wait = context_.config.relayWait;
    bool attached = co_await s->waitFor(
        *s->consumer, [&] { return s->putStart || s->broken; }, Clock::now() + wait);
    {
        std::lock_guard g(s->lock);
        // The same offset rule as in put, so both ends reach the same verdict.
        attached = attached && !s->broken && *s->putStart <= *s->getStart;
    }
    if (!attached) {
        s->breakOff();
        close(id);
        co_await out.writeWhole(textResponse(504, ""));
        co_return;
    }

    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/octet-stream"}};
    if (*start > 0)
        headers.emplace_back("Content-Range", contentRangeFor(*start, s->size));
    const uint64_t expected = s->size - *start;
    uint64_t sent = 0;
    bool ok = true;
    try {
        // Sent only after the sender has attached; until then a failure can still be answered with
        // 504.
        co_await out.writeHeader(*start > 0 ? 206 : 200, headers, expected);
        // Counts bytes rather than waiting for producerDone; a GET starting exactly at the file's
        // size skips the loop and succeeds with an empty body.
        while (ok && sent < expected) {
            Piece piece;
            {
                std::lock_guard g(s->lock);
                if (!s->chunks.empty()) {
                    piece = std::move(s->chunks.front());
                    s->chunks.pop_front();
                    s->buffered -= piece.size();
                }
            }
            if (piece.bytes) {
                // Woken before the write, so the sender can refill the buffer while this piece
                // goes out.
                s->wakeProducer();
                co_await out.write(piece.bytes.get() + piece.begin, piece.size());
                sent += piece.size();
                s->giveBack(std::move(piece));
                continue;
            }
            ok = co_await s->waitFor(
                *s->consumer, [&] { return !s->chunks.empty() || s->producerDone || s->broken; },
                Clock::now() + wait);
            std::lock_guard g(s->lock);
            // An empty queue with the producer done means no more bytes will come although some
            // are still owed.
            ok = ok && !s->broken && !(s->chunks.empty() && s->producerDone);
        }
    } catch (...) {
        s->breakOff();
        close(id);
        throw;
    }
    if (!ok) {
        s->breakOff();
        close(id);
        // The header promised more bytes than came: only closing the connection tells the receiver.
        throw std::runtime_error("relay stream broken");
    }
    {
        std::lock_guard g(s->lock);
        // Must be set before close removes the stream, as put is waiting for it to answer 200.
        s->consumerDone = true;
    }
    s->wakeProducer();
    close(id);
}

} // namespace trivane::service
