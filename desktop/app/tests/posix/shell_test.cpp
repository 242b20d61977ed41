// The desktop program's hooks on the real framework and configuration: start-up shows the
// main window with the tray icon, closing only hides the window, showing brings the same
// page back, and the tray's "Quit" ends the event loop with 0.

#include "orvane/app/shell.hpp"

#include <gtest/gtest.h>

#include "harness.hpp"
#include "orvane/testing/kvr_standin.hpp"
#include "orvane_desktop_ui_context.hpp"
#include "webshell/gtk.hpp"

namespace orv::app {
namespace {

namespace ws = webshell;

TEST(DesktopProgram, StartsHidesOnCloseShowsAgainAndQuits) {
    orv::testing::KvrStandin standin;
    orv::testing::ScopedEnv home{"USERPROFILE", orv::testing::utf8_of(standin.dir().path() / "home")};
    auto paths = desktop::build_desktop_paths();
    ASSERT_TRUE(paths) << paths.error().full();
    auto state = std::make_shared<AppState>(std::move(*paths));
    Runtime runtime{2, 1};

    auto app = desktop_builder(state, runtime).build(orvane_desktop_ui_context());
    ASSERT_TRUE(app) << app.error().full();
    auto started = app->start();
    ASSERT_TRUE(started) << started.error().full();
    auto main = app->window("main");
    ASSERT_TRUE(main);
    auto visible = [&] { return main->is_visible() == true; };
    EXPECT_TRUE(ws::testing::pump_until(visible));
    ws::TrayIcon* tray = app->trays().find("main");
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->tooltip(), "Orvane Desktop");
    EXPECT_EQ(&app->state<AppState>(), state.get());

    ASSERT_TRUE(ws::testing::wait_loaded(*main));
    ASSERT_TRUE(ws::testing::eval(*main, "window.kept = 42; return null;"));
    ASSERT_TRUE(main->close());
    EXPECT_TRUE(ws::testing::pump_until([&] { return main->is_visible() == false; }));
    ws::testing::pump_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(app->window("main")) << "closing only hides the window";

    show_main_window(*app);
    EXPECT_TRUE(ws::testing::pump_until(visible));
    EXPECT_EQ(ws::testing::eval(*main, "return window.kept;"), Result<std::string>("42")) << "the same page";

    // The taskbar button goes and comes back; the window stays shown.
    GtkWindow* native = ws::gtk::native_window(*main);
    for (bool hide : {true, false}) {
        std::string script = std::string("return await window.__WEBSHELL__.core.invoke('set_hide_taskbar_icon', {hide: ") +
                             (hide ? "true" : "false") + "});";
        EXPECT_EQ(ws::testing::eval(*main, script), Result<std::string>("null"));
        EXPECT_EQ(gtk_window_get_skip_taskbar_hint(native) != FALSE, hide);
        EXPECT_TRUE(visible());
    }

    on_tray_menu_event(*app, runtime, "open");
    on_tray_menu_event(*app, runtime, "daemon_status");
    on_tray_menu_event(*app, runtime, "quit");
    EXPECT_EQ(app->run(), 0);
    // The page asks for the auto-start state; nothing else ran the tool.
    for (const auto& call : standin.calls()) EXPECT_EQ(call, R"(["config","autostart","status"])");
}

}  // namespace
}  // namespace orv::app
