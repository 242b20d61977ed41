// The command table and the rules of the page's arguments.

#include "orvane/app/command_table.hpp"

#include <array>

#include "orvane/app/command_args.hpp"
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
    for (const ArgSpec& arg : spec.args)
        if (auto checked = check_arg(spec.name, arg, args); !checked) return checked;
    return {};
}

}  // namespace orv::app
