#pragma once
// The page's 14 commands by name: whether each runs at once (sync) or as a task of its
// own (async), and the page arguments it takes, with the rules they must meet.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "orvane/app/command.hpp"

namespace orv::app {

enum class CommandKind { sync, async };

// How a page argument must look.
enum class ArgRule {
    optional_integer,  // absent, null, or an integer within the signed 64-bit range
    text,              // a string, the empty one included
    boolean,           // true or false
    settings_update,   // the settings update in its object or array form
};

struct ArgSpec {
    std::string_view key;
    ArgRule rule;
};

struct CommandSpec {
    std::string_view name;
    CommandKind kind;
    std::span<const ArgSpec> args;  // in the order they are taken
};

std::span<const CommandSpec> command_table();
// Exact, case-sensitive match of the whole name; null when the table has none.
const CommandSpec* find_command(std::string_view name);

// "invalid args `<key>` for command `<command>`: <complaint>"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view complaint);
// Takes the page arguments of `spec` in order (each with command_arg) and stops at the
// first that is missing or does not read, with its invalid-arguments text.
std::expected<void, std::string> check_command_args(const CommandSpec& spec, const CommandArgs& args);

}  // namespace orv::app
