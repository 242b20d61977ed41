#pragma once
// What the back end needs of the window system, in terms free of any toolkit, so that
// the commands and the tray actions build and run on every target. The desktop
// program implements both over its web-view framework; tests implement them too.

#include <filesystem>
#include <string>
#include <string_view>

#include "orvane/base/error.hpp"

namespace orv::app {

// The running application. Every member may be called from any thread.
class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    // Opens a path with the system's default handler (a folder in the file manager).
    virtual Result<void> open_path(const std::filesystem::path& path) const = 0;
    // The application's configured version, major.minor.patch.
    virtual std::string version() const = 0;
    // Shows, restores and focuses the main window; failures are ignored.
    virtual void show_main_window() const = 0;
    // Sends an event with a JSON payload to every window.
    virtual Result<void> emit(std::string_view event, std::string json_payload) const = 0;
};

// The window that sent a command, for the commands that act on it. Used on the thread
// that delivers the call.
class CallingWindow {
public:
    virtual ~CallingWindow() = default;
    // Whether the window holds exactly one web view (the main window does).
    virtual bool has_single_web_view() const = 0;
    virtual Result<void> set_skip_taskbar(bool skip) const = 0;
};

}  // namespace orv::app
