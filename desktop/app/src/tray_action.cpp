// The tray's four actions, each run as a task of its own.

#include "orvane/app/actions.hpp"
#include "orvane/app/app_state.hpp"
#include "orvane/app/settings.hpp"
#include "orvane/app/tray.hpp"
#include "orvane/base/json.hpp"

namespace orv::app {

asio::awaitable<void> run_tray_action(CommandContext ctx, std::shared_ptr<const DesktopShell> shell, std::string id) {
    if (id == "login") {
        // The tool cannot sign in without a client ID: the page's first-run setup asks for one.
        auto view = co_await load_settings(ctx.runtime.blocking(), ctx.state.paths);
        if (!view || !view->login_client_id) {
            shell->show_main_window();
            (void)shell->emit("setup-required", "null");
            co_return;
        }
    }
    CommandResult result;
    if (id == "start") {
        result = co_await start_daemon(ctx);
    } else if (id == "stop") {
        result = co_await stop_daemon(ctx);
    } else if (id == "login") {
        result = co_await login(ctx);
    } else if (id == "logout") {
        result = co_await logout(ctx);
    } else {
        co_return;
    }
    if (!result) {
        shell->show_main_window();
        std::string payload;
        json::write_string(payload, result.error());
        (void)shell->emit("action-failed", std::move(payload));
    }
    // On success the woken status watcher brings the menu and the page up to date.
}

}  // namespace orv::app
