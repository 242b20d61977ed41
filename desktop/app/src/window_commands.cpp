// The window and information commands.

#include "orvane/app/window_commands.hpp"

#include "orvane/app/app_state.hpp"
#include "orvane/base/json.hpp"

namespace orv::app {

std::string app_info_to_json(const AppInfo& info) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("version").string(info.version);
    w.key("os").string(info.os);
    w.end_object();
    return out;
}

namespace {
CommandResult null_or_error(const Result<void>& r) {
    if (!r) return std::unexpected(r.error().full());
    return "null";
}
}  // namespace

CommandResult open_logs_folder(const DesktopShell& shell, const AppState& state) {
    return null_or_error(shell.open_path(desktop::clone_logs_dir(state.paths).native()));
}

CommandResult set_hide_taskbar_icon(const CallingWindow& window, bool hide) {
    return null_or_error(window.set_skip_taskbar(hide));
}

CommandResult app_info(const DesktopShell& shell) {
    return app_info_to_json(AppInfo{shell.version(), std::string(app_os)});
}

}  // namespace orv::app
