/*
 * Derives the user's folders and pipe prefix, and gathers them with the machine folder in one
 * DesktopPaths. Config and log folders share the base from user_base_dir, while the pipe prefix
 * depends on the user's SID. A failure in any of these user lookups is returned in place of a
 * partly filled result.
 */
#include "orvane/desktop/paths.hpp"

#include "orvane/platform/identity.hpp"

namespace orv::desktop {

Result<PlatformPath> user_base_dir() {
    auto home = platform::home_dir();
    if (!home) return fail("Unable to determine the user's home directory.");
    return platform::join(platform::join(platform::join(*home, "AppData"), "Local"), "OrvaneDesktop");
}

Result<Utf8Path> user_config_dir() {
    auto base = user_base_dir();
    if (!base) return std::unexpected(base.error());
    return to_utf8_path(platform::join(*base, "Config"));
}

Result<Utf8Path> logs_dir() {
    auto base = user_base_dir();
    if (!base) return fail("Unable to determine path to logs.", base.error());
    return to_utf8_path(platform::join(*base, "Logs"));
}

Result<std::string> current_user_sid() { return platform::current_user_sid(); }

// For SID S-1-5-18 this gives \\.\pipe\S-1-5-18\orvane_desktop. There is no trailing backslash, so
// whoever appends a pipe name must add the separator.
Result<std::string> pipe_prefix() {
    auto sid = current_user_sid();
    if (!sid) return std::unexpected(sid.error());
    return "\\\\.\\pipe\\" + *sid + "\\orvane_desktop";
}

Result<DesktopPaths> build_desktop_paths() {
    auto machine = Utf8Path::from_utf8(std::string(platform::machine_config_dir));
    auto config = user_config_dir();
    if (!config) return std::unexpected(config.error());
    auto logs = logs_dir();
    if (!logs) return std::unexpected(logs.error());
    auto prefix = pipe_prefix();
    if (!prefix) return std::unexpected(prefix.error());
    return DesktopPaths{std::move(*machine), std::move(*config), std::move(*logs), std::move(*prefix)};
}

DesktopPaths clone_desktop_paths(const DesktopPaths& paths) { return paths; }

Utf8Path clone_logs_dir(const DesktopPaths& paths) { return paths.logs_dir; }

}  // namespace orv::desktop
