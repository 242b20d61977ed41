#include "orvane/app/autostart.hpp"

#include "orvane/app/command_args.hpp"
#include "orvane/app/kvr.hpp"
#include "orvane/base/json.hpp"
#include "orvane/base/text.hpp"

namespace orv::app {

namespace {

constexpr std::string_view prefix = "Auto-start:";

// The state text: after the prefix of the first line that has it, else the whole output.
std::string_view state_text(std::string_view output) {
    std::size_t start = 0;
    while (start <= output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r' && end < output.size()) line.remove_suffix(1);
        if (line.starts_with(prefix)) return line.substr(prefix.size());
        if (end == output.size()) break;
        start = end + 1;
    }
    return output;
}

asio::awaitable<CommandResult> autostart_run(std::vector<std::string> args) {
    ToolResult r = co_await run_kvr(std::move(args));
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return autostart_to_json(parse_autostart_output(*r));
}

}  // namespace

AutostartStatus parse_autostart_output(std::string_view output) {
    // The tool's text is already valid UTF-8 after run_kvr's decoding.
    const std::string_view description = text::trim_white_space(state_text(output));
    const bool enabled = description == "enabled" || description.starts_with("requires approval");
    return {enabled, std::string(description)};
}

std::string autostart_to_json(const AutostartStatus& status) {
    std::string s;
    json::Writer(s).begin_object().key("enabled").boolean(status.enabled).key("description").string(
        status.description).end_object();
    return s;
}

asio::awaitable<CommandResult> get_autostart(CommandContext) {
    return autostart_run({"config", "autostart", "status"});
}

asio::awaitable<CommandResult> set_autostart(const CommandArgs& args, CommandContext) {
    auto enabled = command_arg(args, "set_autostart", "enabled", json::read_bool);
    if (!enabled) co_return std::unexpected(std::move(enabled.error()));
    // GCC 12 cannot keep a braced list alive across co_await, hence the named vector.
    std::vector<std::string> words{"config", "autostart", *enabled ? "enable" : "disable"};
    co_return co_await autostart_run(std::move(words));
}

}  // namespace orv::app
