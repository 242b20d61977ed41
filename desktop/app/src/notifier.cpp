#include "orvane/app/notifier.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <algorithm>
#include <utility>

namespace orv::app {

template <class Handler>
class Notifier::WaiterFor final : public Notifier::Waiter {
public:
    explicit WaiterFor(Handler h) : handler_(std::move(h)) {}

    void complete(std::error_code ec) override {
        // Posting keeps the notifying thread from running the waiter's code.
        auto ex = asio::get_associated_executor(handler_);
        asio::post(ex, [h = std::move(handler_), ec]() mutable { std::move(h)(ec); });
    }

private:
    Handler handler_;
};

void Notifier::notify() noexcept {
    std::shared_ptr<Waiter> woken;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            stored_ = true;
            return;
        }
        woken = std::move(waiters_.front());
        waiters_.pop_front();
    }
    woken->complete({});
}

void Notifier::start_wait(std::shared_ptr<Waiter> waiter, asio::cancellation_slot slot) {
    {
        std::lock_guard lock(mutex_);
        if (stored_) {
            stored_ = false;
        } else {
            waiters_.push_back(waiter);
            if (slot.is_connected()) {
                // The slot may fire after the wait has ended; the weak pointer tells.
                slot.assign([this, weak = std::weak_ptr<Waiter>(waiter)](asio::cancellation_type type) {
                    if (type == asio::cancellation_type::none) return;
                    if (auto w = weak.lock()) cancel(w);
                });
            }
            return;
        }
    }
    waiter->complete({});
}

void Notifier::cancel(const std::shared_ptr<Waiter>& waiter) noexcept {
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
        if (it == waiters_.end()) return;  // already woken
        waiters_.erase(it);
    }
    waiter->complete(asio::error::operation_aborted);
}

asio::awaitable<void> Notifier::wait() {
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::error_code)>(
        [this](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            start_wait(std::make_shared<WaiterFor<decltype(handler)>>(std::move(handler)), slot);
        },
        asio::use_awaitable);
}

asio::awaitable<bool> Notifier::wait_at_most(std::chrono::steady_clock::duration limit) {
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto [ec] = co_await asio::async_initiate<const decltype(asio::experimental::as_tuple(asio::use_awaitable)),
                                              void(std::error_code)>(
        [this, &timer](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto waiter = std::make_shared<WaiterFor<decltype(handler)>>(std::move(handler));
            // The time-out ends the wait as a cancellation does. The timer's handler runs on
            // the waiting task's executor; once the wait has ended, it finds no waiter.
            timer.async_wait([this, weak = std::weak_ptr<Waiter>(waiter)](std::error_code timer_ec) {
                if (timer_ec) return;
                if (auto w = weak.lock()) cancel(w);
            });
            start_wait(std::move(waiter), slot);
        },
        asio::experimental::as_tuple(asio::use_awaitable));
    co_return !ec;
}

}  // namespace orv::app
