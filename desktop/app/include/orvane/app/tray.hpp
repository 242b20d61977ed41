#pragma once
// The tray icon's menu as plain data, built from the latest status, and what choosing
// an entry does. The toolkit side (the icon itself) lives with the desktop program.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio.hpp>

#include "orvane/app/command.hpp"
#include "orvane/app/shell_port.hpp"
#include "orvane/app/status.hpp"

namespace orv::app {

inline constexpr std::string_view tray_icon_id = "main";
inline constexpr std::string_view tray_tooltip = "Orvane Desktop";

struct TrayEntry {
    enum class Kind { item, separator };
    Kind kind = Kind::item;
    std::string id;
    std::string text;
    bool enabled = false;

    friend bool operator==(const TrayEntry&, const TrayEntry&) = default;
};

// The eight entries for `status` (none before the watcher's first pass): two lines that
// cannot be chosen, the daemon action, the login action, "Open Orvane Desktop", "Quit".
std::vector<TrayEntry> tray_menu_entries(const std::optional<DesktopStatus>& status);

enum class TrayChoice { none, open, quit, action };
// What choosing the entry `id` means: "open", "quit", one of the four actions
// ("start", "stop", "login", "logout"), or nothing.
TrayChoice tray_choice(std::string_view id);

// The action behind a chosen "start", "stop", "login" or "logout". A login first needs a
// login client ID in the settings: without one (or without readable settings) the main
// window is shown and the page gets "setup-required". A failed tool run shows the main
// window and sends the page "action-failed" with the tool's text.
asio::awaitable<void> run_tray_action(CommandContext ctx, std::shared_ptr<const DesktopShell> shell, std::string id);

}  // namespace orv::app
