#pragma once
// "get_settings" and "save_settings": the settings view, and changes handed to the tool.

#include <optional>
#include <string>
#include <vector>

#include <asio.hpp>

#include "orvane/app/command.hpp"
#include "orvane/app/settings.hpp"

namespace orv::app {

// Absent stays absent; a text is trimmed of White_Space and absent when nothing is left.
std::optional<std::string> normalize_optional(std::optional<std::string> text);

// "beta", "config", "set", then flag and value for each field present, in the order
// client ID, stack domain, port, log level (the texts already normalised).
std::vector<std::string> settings_tool_args(const SettingsUpdate& normalized);

asio::awaitable<CommandResult> get_settings(CommandContext ctx);

// Page argument `update` (a SettingsUpdate).
asio::awaitable<CommandResult> save_settings(const CommandArgs& args, CommandContext ctx);
// The body once the argument is read: checks the client ID, runs the tool when there
// is anything to set. Never wakes the status watcher.
asio::awaitable<CommandResult> save_settings_update(SettingsUpdate update, CommandContext ctx);

}  // namespace orv::app
