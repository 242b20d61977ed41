// The status watcher's loop.

#include "orvane/app/watcher.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include <system_error>
#include <utility>

namespace orv::app {

namespace {

// Puts `next` into the slot and gives back what it held; the lock covers only this.
Result<std::optional<DesktopStatus>> exchange(std::mutex& lock, std::optional<DesktopStatus>& slot,
                                              const DesktopStatus& next) {
    try {
        std::lock_guard guard(lock);
        return std::exchange(slot, next);
    } catch (const std::system_error&) {
        return fail("status lock poisoned");
    }
}

}  // namespace

asio::awaitable<Result<void>> run_status_loop(StatusLoop loop) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        DesktopStatus status = co_await loop.collect();

        auto previous = exchange(loop.slot_lock, loop.slot, status);
        if (!previous) co_return std::unexpected(previous.error());

        if (!*previous || **previous != status) {
            // A failed emission is not repeated: a page that listens later asks itself.
            (void)loop.outlets.emit("status-changed", emit_status_changed_args(status));
            loop.outlets.refresh_tray_menu(status);
        }

        timer.expires_after(loop.interval);
        co_await (timer.async_wait(asio::use_awaitable) || loop.woken());
    }
}

}  // namespace orv::app
