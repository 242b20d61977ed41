// The "get_logs" command: its arguments, then the reading and the reply as one job on
// the blocking pool, since the files are read with blocking calls.

#include "orvane/app/logs.hpp"

#include <exception>
#include <utility>

#include "log_search.hpp"
#include "orvane/app/app_state.hpp"
#include "orvane/app/command_args.hpp"
#include "orvane/base/runtime.hpp"

namespace orv::app {

asio::awaitable<CommandResult> get_logs(const CommandArgs& args, CommandContext ctx) {
    std::optional<std::int64_t> since_minutes;
    if (const json::Value* v = args.find("sinceMinutes")) {
        auto r = json::read_optional(*v, json::read_i64);
        if (!r) co_return std::unexpected(invalid_args_text("get_logs", "sinceMinutes", r.error().full()));
        since_minutes = *r;
    }
    auto query = command_arg(args, "get_logs", "query", json::read_string);
    if (!query) co_return std::unexpected(query.error());

    auto job = [paths = desktop::clone_desktop_paths(ctx.state.paths), since_minutes,
                query = std::move(*query)]() -> Result<std::string> {
        try {
            return detail::read_logs_json_at(desktop::clone_logs_dir(paths).native(), since_minutes, query, now_utc());
        } catch (const std::exception& e) {
            return fail(std::string("The log reading job failed: ") + e.what());
        }
    };
    auto result = co_await run_blocking(ctx.runtime.blocking(), std::move(job));
    if (!result) co_return std::unexpected(result.error().full());
    co_return std::move(*result);
}

}  // namespace orv::app
