// The command table and the rules of the page's arguments.

#include "orvane/app/command_table.hpp"

#include <array>

#include "orvane/app/settings.hpp"

namespace orv::app {

namespace {

constexpr ArgSpec save_settings_args[] = {{"update", ArgRule::settings_update}};
constexpr ArgSpec set_autostart_args[] = {{"enabled", ArgRule::boolean}};
constexpr ArgSpec get_logs_args[] = {{"sinceMinutes", ArgRule::optional_integer}, {"query", ArgRule::text}};
constexpr ArgSpec set_hide_taskbar_icon_args[] = {{"hide", ArgRule::boolean}};

constexpr std::span<const ArgSpec> none{};

constexpr std::array<CommandSpec, 14> table{{
    {"get_status", CommandKind::async, none},
    {"start_daemon", CommandKind::async, none},
    {"stop_daemon", CommandKind::async, none},
    {"restart_daemon", CommandKind::async, none},
    {"login", CommandKind::async, none},
    {"logout", CommandKind::async, none},
    {"get_settings", CommandKind::async, none},
    {"save_settings", CommandKind::async, save_settings_args},
    {"get_autostart", CommandKind::async, none},
    {"set_autostart", CommandKind::async, set_autostart_args},
    {"get_logs", CommandKind::async, get_logs_args},
    {"open_logs_folder", CommandKind::sync, none},
    {"set_hide_taskbar_icon", CommandKind::sync, set_hide_taskbar_icon_args},
    {"app_info", CommandKind::sync, none},
}};

Result<void> check_rule(ArgRule rule, const json::Value& v) {
    Result<void> ok;
    switch (rule) {
    case ArgRule::optional_integer:
        if (auto r = json::read_optional(v, json::read_i64); !r) return std::unexpected(r.error());
        return ok;
    case ArgRule::text:
        if (auto r = json::read_string(v); !r) return std::unexpected(r.error());
        return ok;
    case ArgRule::boolean:
        if (auto r = json::read_bool(v); !r) return std::unexpected(r.error());
        return ok;
    case ArgRule::settings_update:
        if (auto r = settings_update_arg(v); !r) return std::unexpected(r.error());
        return ok;
    }
    return ok;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table; }

const CommandSpec* find_command(std::string_view name) {
    for (const auto& spec : table)
        if (spec.name == name) return &spec;
    return nullptr;
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view complaint) {
    std::string s = "invalid args `";
    s += key;
    s += "` for command `";
    s += command;
    s += "`: ";
    s += complaint;
    return s;
}

std::expected<void, std::string> check_command_args(const CommandSpec& spec, const CommandArgs& args) {
    for (const ArgSpec& arg : spec.args) {
        const json::Value* v = args.type == json::Type::object ? args.find(arg.key) : nullptr;
        if (!v) {
            if (arg.rule == ArgRule::optional_integer) continue;
            return std::unexpected(invalid_args_text(
                spec.name, arg.key,
                "command " + std::string(spec.name) + " missing required key " + std::string(arg.key)));
        }
        if (auto r = check_rule(arg.rule, *v); !r) return std::unexpected(invalid_args_text(spec.name, arg.key, r.error().full()));
    }
    return {};
}

}  // namespace orv::app
