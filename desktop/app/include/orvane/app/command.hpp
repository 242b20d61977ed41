#pragma once
// What every command body of the page's command interface takes and gives.

#include <expected>
#include <string>

#include <asio.hpp>

#include "orvane/base/json.hpp"
#include "orvane/base/runtime.hpp"

namespace orv::app {

struct AppState;

// A command's arguments: the page's JSON object (object keys in byte order, last repeat wins).
using CommandArgs = json::Value;

// The command's JSON result text, or the one error text the page receives.
using CommandResult = std::expected<std::string, std::string>;

// What a command body can reach: the one shared state and the runtime (for its blocking pool).
struct CommandContext {
    AppState& state;
    Runtime& runtime;
};

// Every body has the shape
//   asio::awaitable<CommandResult> name(const CommandArgs& args, CommandContext ctx);
// (bodies without arguments may leave `args` out).

}  // namespace orv::app
