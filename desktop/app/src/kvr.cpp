#include "orvane/app/kvr.hpp"

#include <filesystem>

#include "orvane/app/app_state.hpp"
#include "orvane/base/text.hpp"

namespace orv::app {

namespace {

constexpr std::string_view backtrace_variable = "RUST_BACKTRACE";

std::string decoded_trimmed(const std::string& bytes) {
    return std::string(text::trim_white_space(text::lossy_utf8(bytes)));
}

bool same_name(const platform::NativeString& name, std::string_view ascii) {
    if (name.size() != ascii.size()) return false;
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        auto c = name[i];
#ifdef _WIN32
        // Windows treats environment names without regard to case.
        if (c >= L'a' && c <= L'z') c = c - L'a' + L'A';
#endif
        if (c != static_cast<decltype(c)>(ascii[i])) return false;
    }
    return true;
}

}  // namespace

platform::PlatformPath kvr_path_from(const std::optional<platform::NativeString>& override_value,
                                     const std::optional<platform::PlatformPath>& exe) {
    if (override_value) return platform::PlatformPath(*override_value);
    if (exe && exe->has_parent_path()) {
        auto beside = platform::join(exe->parent_path(), kvr_file_name);
        std::error_code ec;
        // Any kind of entry counts; a folder there makes the run fail later.
        if (std::filesystem::status(beside, ec).type() != std::filesystem::file_type::not_found && !ec)
            return beside;
    }
    return platform::PlatformPath(std::string(kvr_file_name));
}

platform::PlatformPath kvr_path() {
    return kvr_path_from(platform::env_var("ORVANE_KVR_PATH"), platform::current_exe());
}

platform::EnvironmentMap kvr_environment() {
    auto env = platform::environment_snapshot();
    std::erase_if(env, [](const auto& entry) { return same_name(entry.first, backtrace_variable); });
    return env;
}

ToolResult tool_outcome(const platform::ChildOutput& output) {
    std::string out = decoded_trimmed(output.out);
    if (output.exit_code == 0) return out;
    std::string err = decoded_trimmed(output.err);
    return std::unexpected(err.empty() ? std::move(out) : std::move(err));
}

asio::awaitable<ToolResult> run_kvr(std::vector<std::string> args) {
    // Named first: GCC 12 destroys temporaries of a co_await expression twice.
    platform::ChildCommand command{kvr_path(), std::move(args), kvr_environment()};
    auto output = co_await platform::run_captured(std::move(command));
    if (!output) co_return std::unexpected("Unable to run kvr: " + output.error().full());
    co_return tool_outcome(*output);
}

asio::awaitable<ActionResult> run_action(AppState& state, std::vector<std::string> args) {
    ToolResult result = co_await run_kvr(std::move(args));
    state.notify.notify();
    if (!result) co_return std::unexpected(std::move(result.error()));
    co_return ActionResult();
}

}  // namespace orv::app
