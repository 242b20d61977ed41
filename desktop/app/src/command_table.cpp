// The command table with the commands' bodies, and the rules of the page's arguments.

#include "orvane/app/command_table.hpp"

#include <array>

#include "orvane/app/actions.hpp"
#include "orvane/app/autostart.hpp"
#include "orvane/app/command_args.hpp"
#include "orvane/app/logs.hpp"
#include "orvane/app/settings.hpp"
#include "orvane/app/settings_commands.hpp"
#include "orvane/app/status.hpp"
#include "orvane/app/window_commands.hpp"

namespace orv::app {

namespace {

template <asio::awaitable<CommandResult> (*Body)(CommandContext)>
asio::awaitable<CommandResult> without_args(const CommandArgs&, CommandContext ctx) {
    co_return co_await Body(ctx);
}

CommandResult run_open_logs_folder(const SyncCall& call) { return open_logs_folder(call.shell, call.state); }
CommandResult run_set_hide_taskbar_icon(const SyncCall& call) {
    return set_hide_taskbar_icon(call.window, call.args.find("hide")->boolean);
}
CommandResult run_app_info(const SyncCall& call) { return app_info(call.shell); }

constexpr ArgSpec save_settings_args[] = {{"update", ArgRule::settings_update}};
constexpr ArgSpec set_autostart_args[] = {{"enabled", ArgRule::boolean}};
constexpr ArgSpec get_logs_args[] = {{"sinceMinutes", ArgRule::optional_integer}, {"query", ArgRule::text}};
constexpr ArgSpec set_hide_taskbar_icon_args[] = {{"hide", ArgRule::boolean}};

constexpr std::span<const ArgSpec> none{};

constexpr std::array<CommandSpec, 14> table{{
    {"get_status", AsyncBody{without_args<get_status>}, none},
    {"start_daemon", AsyncBody{without_args<start_daemon>}, none},
    {"stop_daemon", AsyncBody{without_args<stop_daemon>}, none},
    {"restart_daemon", AsyncBody{without_args<restart_daemon>}, none},
    {"login", AsyncBody{without_args<login>}, none},
    {"logout", AsyncBody{without_args<logout>}, none},
    {"get_settings", AsyncBody{without_args<get_settings>}, none},
    {"save_settings", AsyncBody{save_settings}, save_settings_args},
    {"get_autostart", AsyncBody{without_args<get_autostart>}, none},
    {"set_autostart", AsyncBody{set_autostart}, set_autostart_args},
    {"get_logs", AsyncBody{get_logs}, get_logs_args},
    {"open_logs_folder", SyncBody{run_open_logs_folder}, none},
    {"set_hide_taskbar_icon", SyncBody{run_set_hide_taskbar_icon, true}, set_hide_taskbar_icon_args},
    {"app_info", SyncBody{run_app_info}, none},
}};

// A second row of the same name could never be reached.
constexpr bool every_name_once() {
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (table[j].name == table[i].name) return false;
    return true;
}
static_assert(every_name_once());

// The page's argument `arg` of `command`, read by its rule; the value itself is the
// body's to read again.
std::expected<void, std::string> check_arg(std::string_view command, const ArgSpec& arg, const CommandArgs& args) {
    auto ok = [](const auto& r) -> std::expected<void, std::string> {
        if (!r) return std::unexpected(r.error());
        return {};
    };
    switch (arg.rule) {
    case ArgRule::optional_integer: {
        // Absent counts as null: no limit.
        if (args.type == json::Type::object && !args.find(arg.key)) return {};
        auto read = [](const json::Value& v) { return json::read_optional(v, json::read_i64); };
        return ok(command_arg(args, command, arg.key, read));
    }
    case ArgRule::text: return ok(command_arg(args, command, arg.key, json::read_string));
    case ArgRule::boolean: return ok(command_arg(args, command, arg.key, json::read_bool));
    case ArgRule::settings_update: return ok(command_arg(args, command, arg.key, settings_update_arg));
    }
    return {};
}

}  // namespace

std::span<const CommandSpec> command_table() { return table; }

const CommandSpec* find_command(std::string_view name) {
    for (const auto& spec : table)
        if (spec.name == name) return &spec;
    return nullptr;
}

std::expected<void, std::string> check_command_args(const CommandSpec& spec, const CommandArgs& args) {
    for (const ArgSpec& arg : spec.args)
        if (auto checked = check_arg(spec.name, arg, args); !checked) return checked;
    return {};
}

}  // namespace orv::app
