#include "orvane/app/actions.hpp"

#include "orvane/app/app_state.hpp"
#include "orvane/app/kvr.hpp"

namespace orv::app {

namespace {

CommandResult null_or_error(ActionResult r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return "null";
}

// GCC 12 cannot keep a braced list alive across co_await, hence the named vectors.
asio::awaitable<CommandResult> action(CommandContext ctx, const char* word) {
    std::vector<std::string> args{word};
    co_return null_or_error(co_await run_action(ctx.state, std::move(args)));
}

}  // namespace

asio::awaitable<CommandResult> start_daemon(CommandContext ctx) { return action(ctx, "start"); }
asio::awaitable<CommandResult> stop_daemon(CommandContext ctx) { return action(ctx, "stop"); }
asio::awaitable<CommandResult> login(CommandContext ctx) { return action(ctx, "login"); }
asio::awaitable<CommandResult> logout(CommandContext ctx) { return action(ctx, "logout"); }

asio::awaitable<CommandResult> restart_daemon(CommandContext ctx) {
    std::vector<std::string> stop{"stop"};
    ToolResult stopped = co_await run_kvr(std::move(stop));
    if (!stopped) {
        ctx.state.notify.notify();
        co_return std::unexpected(std::move(stopped.error()));
    }
    co_return co_await action(ctx, "start");
}

}  // namespace orv::app
