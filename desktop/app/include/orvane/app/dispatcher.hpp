#pragma once
// The one handler of the page's 14 commands. It picks the command by its exact name,
// takes its arguments out of the page's argument object, and runs its body: the three
// sync commands at once on the calling thread, every other one as a task of its own on
// the runtime. The result or the error text goes back through the answer callback.

#include <functional>
#include <memory>
#include <string_view>

#include "orvane/app/command.hpp"
#include "orvane/app/shell_port.hpp"

namespace orv::app {

// Receives the one answer to a call: a JSON text, or the error text. May be called on
// any thread.
using Answer = std::function<void(CommandResult)>;

struct DispatchContext {
    AppState& state;
    Runtime& runtime;
    std::shared_ptr<const DesktopShell> shell;
};

// True when `command` is one of the table's, whatever then happens to the call; false
// (nothing runs, the answer is never called) for any other name.
bool dispatch_command(const DispatchContext& ctx, std::string_view command, CommandArgs args,
                      const CallingWindow& window, Answer answer);

}  // namespace orv::app
