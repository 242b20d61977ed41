#include "orvane/app/settings_commands.hpp"

#include "orvane/app/app_state.hpp"
#include "orvane/app/command_args.hpp"
#include "orvane/app/kvr.hpp"
#include "orvane/base/text.hpp"
#include "orvane/desktop/client_id.hpp"

namespace orv::app {

std::optional<std::string> normalize_optional(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = text::trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::vector<std::string> settings_tool_args(const SettingsUpdate& normalized) {
    std::vector<std::string> args{"beta", "config", "set"};
    auto pair = [&](const char* flag, const std::optional<std::string>& value) {
        if (!value) return;
        args.emplace_back(flag);
        args.push_back(*value);
    };
    pair("--tenant-login-client-id", normalized.login_client_id);
    pair("--stack-domain", normalized.stack_domain);
    if (normalized.proxy_http_port) pair("--proxy-http-port", std::to_string(*normalized.proxy_http_port));
    pair("--log-level", normalized.log_level);
    return args;
}

asio::awaitable<CommandResult> get_settings(CommandContext ctx) {
    auto view = co_await load_settings(ctx.runtime.blocking(), ctx.state.paths);
    if (!view) co_return std::unexpected("Unable to read the KVR settings: " + view.error().full());
    co_return settings_view_to_json(std::move(*view));
}

asio::awaitable<CommandResult> save_settings(const CommandArgs& args, CommandContext ctx) {
    auto update = command_arg(args, "save_settings", "update", settings_update_arg);
    if (!update) co_return std::unexpected(std::move(update.error()));
    co_return co_await save_settings_update(std::move(*update), ctx);
}

asio::awaitable<CommandResult> save_settings_update(SettingsUpdate update, CommandContext ctx) {
    update.login_client_id = normalize_optional(std::move(update.login_client_id));
    update.stack_domain = normalize_optional(std::move(update.stack_domain));
    update.log_level = normalize_optional(std::move(update.log_level));

    if (update.login_client_id) {
        std::string stack_domain;
        if (update.stack_domain) {
            stack_domain = *update.stack_domain;
        } else {
            // Only now are the settings read, and only for the stack domain.
            auto view = co_await load_settings(ctx.runtime.blocking(), ctx.state.paths);
            if (!view) co_return std::unexpected(view.error().full());
            stack_domain = view->stack_domain ? *view->stack_domain : view->default_stack_domain;
        }
        if (auto refused = desktop::check_user_login_client_id(*update.login_client_id, stack_domain))
            co_return std::unexpected(std::move(*refused));
    }

    std::vector<std::string> args = settings_tool_args(update);
    if (args.size() == 3) co_return "null";  // nothing to set: the tool is not run
    ToolResult r = co_await run_kvr(std::move(args));
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return "null";
}

}  // namespace orv::app
