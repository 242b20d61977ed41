// The desktop program's hooks on the real framework and configuration: start-up shows the
// main window with the tray icon, closing only hides the window, showing brings the same
// page back, the tray menu follows the stand-in daemons and starts and stops them, and the
// tray's "Quit" ends the event loop with 0.

#include "orvane/app/shell.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <variant>

#include "harness.hpp"
#include "orvane/testing/kvr_standin.hpp"
#include "orvane/testing/standin.hpp"
#include "orvane_desktop_ui_context.hpp"
#include "webshell/gtk.hpp"

namespace orv::app {
namespace {

namespace ws = webshell;

// The menu as lines: the text, " (off)" when it cannot be chosen, "-" for a separator.
std::vector<std::string> menu_lines(const ws::TrayMenu& menu) {
    std::vector<std::string> lines;
    for (const auto& entry : menu.entries) {
        const auto* item = std::get_if<ws::TrayMenuItem>(&entry);
        lines.push_back(!item ? "-" : item->text + (item->enabled ? "" : " (off)"));
    }
    return lines;
}

// Runs the stand-in kvr with one word and waits for it.
void kvr(std::string word) {
    orv::testing::ChildProcess run(orv::testing::program("kvr"), {std::move(word)});
    for (int i = 0; i < 400 && run.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Whatever the test did, the daemons it started go.
struct StopsTheAgent {
    ~StopsTheAgent() { kvr("stop"); }
};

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

    // Before any daemon wrote a log there is no logs folder: the opener's error, and no folder made.
    const std::filesystem::path logs = state->paths.logs_dir.native();
    ASSERT_FALSE(std::filesystem::exists(logs));
    std::string missing;
    json::write_string(missing, "Unable to open " + logs.string() + ": No such file or directory");
    EXPECT_EQ(ws::testing::eval(*main, "try { await window.__WEBSHELL__.core.invoke('open_logs_folder'); return 'opened'; } "
                                       "catch (e) { return String(e); }"),
              Result<std::string>(missing));
    EXPECT_FALSE(std::filesystem::exists(logs));

    // The tray menu follows the watcher, and its actions run the tool.
    StopsTheAgent cleanup;
    auto menu_shows = [&](const std::vector<std::string>& lines) {
        return ws::testing::pump_until([&] { return menu_lines(tray->menu()) == lines; }, std::chrono::seconds(20));
    };
    EXPECT_TRUE(menu_shows({"KVR: Not Running (off)", "Not signed in (off)", "-", "Start KVR", "Log In\u2026 (off)", "-",
                            "Open Orvane Desktop", "Quit"}))
        << ::testing::PrintToString(menu_lines(tray->menu()));
    on_tray_menu_event(*app, runtime, "start");
    EXPECT_TRUE(menu_shows({"KVR: Running (off)", "Logged out (off)", "-", "Stop KVR", "Log In\u2026", "-",
                            "Open Orvane Desktop", "Quit"}))
        << ::testing::PrintToString(menu_lines(tray->menu()));
    on_tray_menu_event(*app, runtime, "stop");
    EXPECT_TRUE(menu_shows({"KVR: Not Running (off)", "Not signed in (off)", "-", "Start KVR", "Log In\u2026 (off)", "-",
                            "Open Orvane Desktop", "Quit"}))
        << ::testing::PrintToString(menu_lines(tray->menu()));

    on_tray_menu_event(*app, runtime, "open");
    on_tray_menu_event(*app, runtime, "daemon_status");
    on_tray_menu_event(*app, runtime, "quit");
    EXPECT_EQ(app->run(), 0);
    // Besides the page's question for the auto-start state, only the two tray actions ran the tool.
    std::vector<std::string> actions;
    for (const auto& call : standin.calls())
        if (call != R"(["config","autostart","status"])") actions.push_back(call);
    EXPECT_EQ(actions, (std::vector<std::string>{R"(["start"])", R"(["stop"])"}));
}

}  // namespace
}  // namespace orv::app
