// The dispatch of the page's commands.

#include "orvane/app/dispatcher.hpp"

#include <exception>
#include <utility>

#include "orvane/app/actions.hpp"
#include "orvane/app/app_state.hpp"
#include "orvane/app/autostart.hpp"
#include "orvane/app/logs.hpp"
#include "orvane/app/settings_commands.hpp"
#include "orvane/app/status.hpp"
#include "orvane/app/window_commands.hpp"

namespace orv::app {

namespace {

using AsyncBody = asio::awaitable<CommandResult> (*)(const CommandArgs&, CommandContext);

template <asio::awaitable<CommandResult> (*Body)(CommandContext)>
asio::awaitable<CommandResult> without_args(const CommandArgs&, CommandContext ctx) {
    co_return co_await Body(ctx);
}

AsyncBody async_body(std::string_view name) {
    if (name == "get_status") return without_args<get_status>;
    if (name == "start_daemon") return without_args<start_daemon>;
    if (name == "stop_daemon") return without_args<stop_daemon>;
    if (name == "restart_daemon") return without_args<restart_daemon>;
    if (name == "login") return without_args<login>;
    if (name == "logout") return without_args<logout>;
    if (name == "get_settings") return without_args<get_settings>;
    if (name == "save_settings") return save_settings;
    if (name == "get_autostart") return without_args<get_autostart>;
    if (name == "set_autostart") return set_autostart;
    if (name == "get_logs") return get_logs;
    return nullptr;
}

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
            result = co_await async_body(spec->name)(args, ctx);
        }
    } catch (const std::exception& e) {
        result = std::unexpected(std::string(e.what()));
    }
    answer(std::move(result));
}

CommandResult run_sync_command(const DispatchContext& ctx, const CommandSpec& spec, const CommandArgs& args,
                               const CallingWindow& window) {
    if (spec.name == "open_logs_folder") return open_logs_folder(*ctx.shell, ctx.state);
    if (spec.name == "app_info") return app_info(*ctx.shell);
    // set_hide_taskbar_icon: the calling window comes before the page's argument.
    if (!window.has_single_web_view()) return std::unexpected(std::string("current webview is not a WebviewWindow"));
    if (auto checked = check_command_args(spec, args); !checked) return std::unexpected(std::move(checked.error()));
    return set_hide_taskbar_icon(window, args.find("hide")->boolean);
}

}  // namespace

bool dispatch_command(const DispatchContext& ctx, std::string_view command, CommandArgs args,
                      const CallingWindow& window, Answer answer) {
    const CommandSpec* spec = find_command(command);
    if (!spec) return false;
    if (spec->kind == CommandKind::sync) {
        answer(run_sync_command(ctx, *spec, args, window));
        return true;
    }
    ctx.runtime.spawn(run_async_command(ctx.state, ctx.runtime, spec, std::move(args), std::move(answer)));
    return true;
}

}  // namespace orv::app
