#include "http/Signal.h"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace trivane::service {

boost::asio::awaitable<void> Signal::waitUntil(std::chrono::steady_clock::time_point deadline) {
    {
        std::lock_guard g(lock_);
        if (pending_) {
            pending_ = false;
            co_return;
        }
        timer_.expires_at(deadline);
    }
    // notify() cancels the timer on the waiter's own executor, so it cannot slip in between.
    boost::system::error_code ec;
    co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    std::lock_guard g(lock_);
    pending_ = false;
}

void Signal::notify() {
    {
        std::lock_guard g(lock_);
        pending_ = true;
    }
    boost::asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
}

} // namespace trivane::service
