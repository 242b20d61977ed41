#pragma once
// The page's 14 commands by name, each with its body: a sync body runs at once inside
// the dispatcher, an async body as a task of its own. Each also lists the page
// arguments it takes, with the rules they must meet.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <asio.hpp>

#include "orvane/app/command.hpp"

namespace orv::app {

class CallingWindow;
class DesktopShell;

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

// What a sync body may reach, on the thread that delivers the call.
struct SyncCall {
    const DesktopShell& shell;
    const AppState& state;
    const CallingWindow& window;
    const CommandArgs& args;  // already checked against the row's rules
};

// Neither kind of body can be made without a function, so a row cannot leave its body
// out: the variant below then has no default either.
struct SyncBody {
    using Fn = CommandResult (*)(const SyncCall&);
    // `on_window`: acts on the calling window, which must then hold a single web view;
    // the window is obtained before the page arguments.
    constexpr SyncBody(Fn run, bool on_window = false) : run(run), on_window(on_window) {}
    Fn run;
    bool on_window;
};

// Runs as a task of its own, after the page arguments have been checked.
struct AsyncBody {
    using Fn = asio::awaitable<CommandResult> (*)(const CommandArgs&, CommandContext);
    constexpr AsyncBody(Fn run) : run(run) {}
    Fn run;
};

struct CommandSpec {
    std::string_view name;
    std::variant<AsyncBody, SyncBody> body;
    std::span<const ArgSpec> args;  // in the order they are taken

    CommandKind kind() const { return std::holds_alternative<SyncBody>(body) ? CommandKind::sync : CommandKind::async; }
};

std::span<const CommandSpec> command_table();
// Exact, case-sensitive match of the whole name; null when the table has none.
const CommandSpec* find_command(std::string_view name);

// Takes the page arguments of `spec` in order (each with command_arg) and stops at the
// first that is missing or does not read, with its invalid-arguments text.
std::expected<void, std::string> check_command_args(const CommandSpec& spec, const CommandArgs& args);

}  // namespace orv::app
