// The status watcher's loop.

#include "orvane/app/watcher.hpp"

#include <system_error>
#include <utility>

#include "orvane/app/app_state.hpp"

namespace orv::app {

asio::awaitable<Result<void>> watch_status(AppState& state, StatusOutlets outlets, StatusCollector collect) {
    for (;;) {
        DesktopStatus status = co_await collect(state);

        std::optional<DesktopStatus> previous;
        try {
            previous = state.last_status.exchange(status);
        } catch (const std::system_error&) {
            co_return fail("status lock poisoned");
        }

        if (!previous || *previous != status) {
            // A failed emission is not repeated: a page that listens later asks itself.
            (void)outlets.emit("status-changed", emit_status_changed_args(status));
            outlets.refresh_tray_menu(status);
        }

        co_await state.notify.wait_at_most(status_poll_interval);
    }
}

}  // namespace orv::app
