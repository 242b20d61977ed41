#pragma once
// The three commands that need no tool and no daemon: "open_logs_folder",
// "set_hide_taskbar_icon" and "app_info". All three answer at once on the calling thread.

#include <string>
#include <string_view>

#include "orvane/app/command.hpp"
#include "orvane/app/shell_port.hpp"

namespace orv::app {

#ifdef _WIN32
inline constexpr std::string_view app_os = "windows";
#else
inline constexpr std::string_view app_os = "linux";
#endif

struct AppInfo {
    std::string version;
    std::string os;
};

// {"version":..,"os":..}
std::string app_info_to_json(const AppInfo& info);

// Opens the logs folder of `state` with the system's handler; never creates it.
CommandResult open_logs_folder(const DesktopShell& shell, const AppState& state);
// Takes the calling window's button off the taskbar (true) or puts it back (false).
CommandResult set_hide_taskbar_icon(const CallingWindow& window, bool hide);
CommandResult app_info(const DesktopShell& shell);

}  // namespace orv::app
