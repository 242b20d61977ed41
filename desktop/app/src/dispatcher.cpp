// The dispatch of the page's commands to the bodies of the command table.

#include "orvane/app/dispatcher.hpp"

#include <exception>
#include <utility>

#include "orvane/app/command_table.hpp"

namespace orv::app {

namespace {

// One async call, owning everything it needs; the dispatcher keeps no handle of it.
asio::awaitable<void> run_async_command(AppState& state, Runtime& runtime, const CommandSpec* spec, CommandArgs args,
                                        Answer answer) {
    CommandResult result;
    try {
        if (auto checked = check_command_args(*spec, args); !checked) {
            result = std::unexpected(std::move(checked.error()));
        } else {
            // Named, not braced inside the co_await (see run_blocking in runtime.hpp).
            CommandContext ctx{state, runtime};
            result = co_await std::get<AsyncBody>(spec->body).run(args, ctx);
        }
    } catch (const std::exception& e) {
        result = std::unexpected(std::string(e.what()));
    }
    answer(std::move(result));
}

CommandResult run_sync_command(const DispatchContext& ctx, const CommandSpec& spec, const SyncBody& body,
                               const CommandArgs& args, const CallingWindow& window) {
    if (body.on_window && !window.has_single_web_view())
        return std::unexpected(std::string("current webview is not a WebviewWindow"));
    if (auto checked = check_command_args(spec, args); !checked) return std::unexpected(std::move(checked.error()));
    return body.run(SyncCall{*ctx.shell, ctx.state, window, args});
}

}  // namespace

bool dispatch_command(const DispatchContext& ctx, std::string_view command, CommandArgs args,
                      const CallingWindow& window, Answer answer) {
    const CommandSpec* spec = find_command(command);
    if (!spec) return false;
    if (const auto* sync = std::get_if<SyncBody>(&spec->body)) {
        answer(run_sync_command(ctx, *spec, *sync, args, window));
        return true;
    }
    ctx.runtime.spawn(run_async_command(ctx.state, ctx.runtime, spec, std::move(args), std::move(answer)));
    return true;
}

}  // namespace orv::app
