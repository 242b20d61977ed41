#pragma once
// The daemon actions of the page: each is one tool run that wakes the status watcher.

#include <asio.hpp>

#include "orvane/app/command.hpp"

namespace orv::app {

asio::awaitable<CommandResult> start_daemon(CommandContext ctx);
asio::awaitable<CommandResult> stop_daemon(CommandContext ctx);
// Stops, then starts only when stopping worked; the watcher is woken once either way.
asio::awaitable<CommandResult> restart_daemon(CommandContext ctx);
asio::awaitable<CommandResult> login(CommandContext ctx);
asio::awaitable<CommandResult> logout(CommandContext ctx);

}  // namespace orv::app
