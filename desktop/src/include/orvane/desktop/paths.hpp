#pragma once
// The desktop application's folders and the per-user pipe prefix, built once at start-up.

#include <string>

#include "orvane/base/error.hpp"
#include "orvane/platform/path.hpp"

namespace orv::desktop {

using platform::PlatformPath;
using platform::Utf8Path;

struct DesktopPaths {
    Utf8Path machine_config_dir;  // fixed; see platform::machine_config_dir
    Utf8Path user_config_dir;     // <home>\AppData\Local\OrvaneDesktop\Config
    Utf8Path logs_dir;            // <home>\AppData\Local\OrvaneDesktop\Logs
    std::string pipe_prefix;      // \\.\pipe\<user SID>\orvane_desktop

    friend bool operator==(const DesktopPaths&, const DesktopPaths&) = default;
};

// The whole record; the first failing step's error, unchanged.
Result<DesktopPaths> build_desktop_paths();

// The steps of the build.
// <home>\AppData\Local\OrvaneDesktop, or "Unable to determine the user's home directory."
Result<PlatformPath> user_base_dir();
Result<Utf8Path> user_config_dir();
// Looks the home folder up afresh; its failure comes under "Unable to determine path to logs."
Result<Utf8Path> logs_dir();
Result<std::string> pipe_prefix();
Result<std::string> current_user_sid();
using platform::to_utf8_path;

DesktopPaths clone_desktop_paths(const DesktopPaths& paths);
Utf8Path clone_logs_dir(const DesktopPaths& paths);

}  // namespace orv::desktop
