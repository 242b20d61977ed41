#pragma once
// The one state that every command and background task of the application shares.

#include <mutex>
#include <optional>
#include <utility>

#include "orvane/app/notifier.hpp"
#include "orvane/app/status.hpp"
#include "orvane/desktop/paths.hpp"

namespace orv::app {

// The status watcher's latest snapshot. Only the watcher reads and writes it; the lock
// is held just for the swap.
class StatusSlot {
public:
    // Stores `next` and returns what was stored before (nothing on the first call).
    std::optional<DesktopStatus> exchange(DesktopStatus next) {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::optional<DesktopStatus>(std::move(next)));
    }

private:
    std::mutex mutex_;
    std::optional<DesktopStatus> value_;
};

struct AppState {
    explicit AppState(desktop::DesktopPaths p) : paths(std::move(p)) {}

    // Built at start-up and never changed; needs no lock.
    desktop::DesktopPaths paths;
    StatusSlot last_status;
    // Signalled after every daemon action; the status watcher waits on it.
    Notifier notify;
};

}  // namespace orv::app
