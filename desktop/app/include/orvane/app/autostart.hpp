#pragma once
// Whether the agent starts at login: asked of the tool and switched through it.

#include <string>
#include <string_view>

#include <asio.hpp>

#include "orvane/app/command.hpp"

namespace orv::app {

struct AutostartStatus {
    bool enabled = false;
    std::string description;  // the tool's state text, trimmed

    friend bool operator==(const AutostartStatus&, const AutostartStatus&) = default;
};

// The first line that begins with "Auto-start:" gives the state text (else the whole
// output does); "enabled" and texts beginning with "requires approval" count as on.
AutostartStatus parse_autostart_output(std::string_view output);

// {"enabled":..,"description":..}
std::string autostart_to_json(const AutostartStatus& status);

asio::awaitable<CommandResult> get_autostart(CommandContext ctx);
// Page argument `enabled` (a boolean). Answers the state the tool reports afterwards.
asio::awaitable<CommandResult> set_autostart(const CommandArgs& args, CommandContext ctx);

}  // namespace orv::app
