// Wakes one coroutine from any thread. Wake-ups may be spurious: waiters re-check their condition.
#pragma once

#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <mutex>

namespace trivane::service {

class Signal : public std::enable_shared_from_this<Signal> {
public:
    // `executor` must be the (strand) executor of the coroutine that waits.
    explicit Signal(boost::asio::any_io_executor executor) : timer_(std::move(executor)) {}

    boost::asio::awaitable<void> waitUntil(std::chrono::steady_clock::time_point deadline);
    void notify();

private:
    std::mutex lock_;
    bool pending_ = false;
    boost::asio::steady_timer timer_;
};

} // namespace trivane::service
