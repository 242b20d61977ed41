#pragma once
// The status watcher: the one background task that keeps the page and the tray current.
// It collects a status at once and then after every wait of 3 seconds or until woken,
// stores it in the status slot, and only when it differs from the stored one emits
// "status-changed" and refreshes the tray menu.

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "orvane/app/status.hpp"
#include "orvane/base/error.hpp"

namespace orv::app {

struct AppState;

// Where a changed status goes. The desktop shell plugs in its event bus and its tray;
// tests plug in recorders. Both may be called from any runtime thread.
struct StatusOutlets {
    // Sends an event with its JSON payload to every window. A failure is ignored.
    std::function<Result<void>(std::string_view event, const std::string& payload)> emit;
    // Rebuilds the tray menu for the new status; it handles its own failures.
    std::function<void(const DesktopStatus&)> refresh_tray_menu;
};

inline constexpr std::chrono::seconds status_poll_interval{3};

using StatusCollector = std::function<asio::awaitable<DesktopStatus>(AppState&)>;

// Runs until the process ends (or the task is cancelled). It comes back only when the
// status slot cannot be locked, with "status lock poisoned". Tests may script `collect`.
asio::awaitable<Result<void>> watch_status(AppState& state, StatusOutlets outlets,
                                           StatusCollector collect = collect_status);

}  // namespace orv::app
