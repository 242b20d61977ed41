#pragma once
// The status watcher's wake-up call: any thread signals, one coroutine waits.

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

#include <asio.hpp>

namespace orv::app {

class Notifier {
public:
    Notifier() = default;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Ends the oldest wait at once; with nobody waiting, keeps one wake-up for the next
    // wait (several keep still one). Never blocks on a waiter and never fails.
    void notify() noexcept;

    // Returns once a wake-up is given, or at once when one is kept. Cancellable (for
    // instance by `wait() || timer`): a cancelled wait throws operation_aborted and
    // leaves any later wake-up for the next wait.
    asio::awaitable<void> wait();
    // The same wait, ended after `limit` at the latest: true when a wake-up ended it.
    // One timer and no parallel group, and nothing thrown for the time-out: the
    // watcher's wait between passes costs next to nothing.
    asio::awaitable<bool> wait_at_most(std::chrono::steady_clock::duration limit);

private:
    struct Waiter {
        virtual ~Waiter() = default;
        // Hands the result to the waiting coroutine on its own executor.
        virtual void complete(std::error_code ec) = 0;
    };
    template <class Handler>
    class WaiterFor;

    void start_wait(std::shared_ptr<Waiter> waiter, asio::cancellation_slot slot);
    void cancel(const std::shared_ptr<Waiter>& waiter) noexcept;

    std::mutex mutex_;
    bool stored_ = false;
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace orv::app
