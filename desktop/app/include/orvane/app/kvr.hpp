#pragma once
// Runs the outside tool hidden and turns its outcome into one result text or one error text.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio.hpp>

#include "orvane/platform/environment.hpp"
#include "orvane/platform/path.hpp"
#include "orvane/platform/process.hpp"

namespace orv::app {

struct AppState;

#ifdef _WIN32
inline constexpr std::string_view kvr_file_name = "kvr.exe";
#else
inline constexpr std::string_view kvr_file_name = "kvr";
#endif

// The tool's trimmed standard output, or the error text shown to the user.
using ToolResult = std::expected<std::string, std::string>;
using ActionResult = std::expected<void, std::string>;

// ORVANE_KVR_PATH unchanged when present (even empty), else the tool beside the running
// program when anything exists there, else the bare file name for the program search.
// Looked up afresh on every call.
platform::PlatformPath kvr_path();

// The rule of `kvr_path` with its two inputs given: the variable's value (nullopt when
// absent) and the running program's path (nullopt when unknown).
platform::PlatformPath kvr_path_from(const std::optional<platform::NativeString>& override_value,
                                     const std::optional<platform::PlatformPath>& exe);

// Our environment without RUST_BACKTRACE, so that the tool prints no backtraces.
platform::EnvironmentMap kvr_environment();

// Exit code 0: standard output, decoded lossily and trimmed. Otherwise standard error
// the same way, or standard output when that is empty.
ToolResult tool_outcome(const platform::ChildOutput& output);

// Runs the tool with `args` and waits for it, however long it takes.
asio::awaitable<ToolResult> run_kvr(std::vector<std::string> args);

// `run_kvr` for the daemon actions: drops the output and wakes the status watcher once
// the tool has ended, whatever the outcome.
asio::awaitable<ActionResult> run_action(AppState& state, std::vector<std::string> args);

}  // namespace orv::app
