// orvane_desktop: the tray icon and the main window over the daemons' status.

#include <cstdio>
#include <memory>
#include <utility>

#include "orvane/app/shell.hpp"
#include "orvane/desktop/paths.hpp"
#include "orvane_desktop_ui_context.hpp"

int main() {
    auto paths = orv::desktop::build_desktop_paths();
    if (!paths) {
        std::fprintf(stderr, "Error: %s\n", paths.error().full().c_str());
        return 1;
    }
    // Made before the state and the application, so that it goes after them: what they
    // still hold of the tasks (a waiter on the notifier, say) belongs to its io_context.
    orv::Runtime runtime;
    auto state = std::make_shared<orv::app::AppState>(std::move(*paths));
    auto app = orv::app::desktop_builder(state, runtime).build(orvane_desktop_ui_context());
    if (!app) {
        std::fprintf(stderr, "Error: %s\n", app.error().full().c_str());
        return 1;
    }
    int code = app->run();
    // The tasks stop before the state and the application they use go.
    runtime.shutdown();
    return code;
}
