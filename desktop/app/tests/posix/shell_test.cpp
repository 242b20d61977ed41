// The desktop program's hooks on the real framework and configuration: start-up shows the
// main window with the tray icon, closing only hides the window, showing brings the same
// page back, the tray menu follows the stand-in daemons and starts and stops them, and the
// tray's "Quit" ends the event loop with 0.

#include "orvane/app/shell.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <variant>

#include "harness.hpp"
#include "status_notifier.hpp"
#include "orvane/desktop/config.hpp"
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

    // A host's left click on the tray icon (Activate on the item) is answered and shows the window.
    ASSERT_TRUE(main->close());
    EXPECT_TRUE(ws::testing::pump_until([&] { return main->is_visible() == false; }));
    {
        const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NE(address, nullptr) << "run under dbus-run-session";
        GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(own, nullptr);
        ws::testing::sni::Host host(address);
        host.item = {g_dbus_connection_get_unique_name(own), "/org/ayatana/NotificationItem/main"};
        EXPECT_EQ(host.icon_call("Activate"), "");
        EXPECT_TRUE(ws::testing::pump_until(visible));
        g_object_unref(own);
    }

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

// What the program sees when started as people start it, but all of the test's own: the
// stand-in agent in a profile, a temporary folder and a session bus, and no
// accessibility bus, which the toolkit would otherwise start on it.
struct ProgramSurroundings {
    orv::testing::KvrStandin standin;
    orv::testing::TempDir tmp;
    ws::testing::sni::PrivateBus bus;
    orv::testing::ScopedEnv env[5]{
        {"USERPROFILE", orv::testing::utf8_of(standin.dir().path() / "home")},
        {"ORVANE_KVR_PATH", orv::testing::utf8_of(orv::testing::program("kvr"))},
        {"TMPDIR", orv::testing::utf8_of(tmp.path())},
        {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
        {"NO_AT_BRIDGE", "1"},
    };
};

// The program as people start it, on a bus of the test's own with no tray host at first:
// it falls back to the XEmbed tray and runs on. When a watcher comes, its item goes onto
// the bus with the application's icon as pixels, a host's left click is answered, and
// "Quit" from the menu ends it with 0, leaving nothing in its temporary folder.
TEST(DesktopProgram, RunsWithoutATrayHostAndQuitsFromTheTrayWritingNoFile) {
    namespace sni = ws::testing::sni;
    using namespace std::chrono_literals;
    ProgramSurroundings around;
    auto& [standin, tmp, bus, env] = around;
    orv::testing::ChildProcess program(orv::testing::program("orvane_desktop"), {});
    // The library falls back 100 ms after it finds no watcher.
    sni::spin_for(2s);
    ASSERT_TRUE(program.running()) << "ended with " << program.exit_code().value_or(-1);

    sni::Watcher watcher(bus.address());
    ASSERT_TRUE(sni::spin_until([&] { return !watcher.items().empty(); }, 10s)) << "the item never came";
    sni::Host host(bus.address());
    host.item = watcher.items().back();
    EXPECT_EQ(host.text_property("Id"), "main");
    EXPECT_EQ(host.text_property("Title"), "Orvane Desktop");
    EXPECT_EQ(host.tooltip(), "|0|Orvane Desktop|");
    std::string no_pixmap;
    if (GVariant* pixmap = host.property("IconPixmap", &no_pixmap)) {
        EXPECT_EQ(g_variant_n_children(pixmap), 1u) << "the application's icon";
        g_variant_unref(pixmap);
    } else {
        ADD_FAILURE() << "no IconPixmap: " << no_pixmap;
    }
    EXPECT_EQ(host.icon_call("Activate"), "");

    std::vector<sni::Entry> entries;
    ASSERT_TRUE(sni::spin_until(
        [&] {
            entries = host.layout();
            return std::any_of(entries.begin(), entries.end(), [](const sni::Entry& e) { return e.label == "Quit"; });
        },
        10s));
    host.click(entries, "Quit");
    ASSERT_TRUE(sni::spin_until([&] { return !program.running(); }, 20s)) << "Quit did not end it";
    EXPECT_EQ(program.exit_code(), 0);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
        if (e.path().filename().string().starts_with("webshell-tray-")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
}

// Started with a Settings.json far larger than its address space may grow, the program
// runs on: the settings cannot be read, so a tray login runs no tool, and "Quit" still
// ends it with 0.
TEST(DesktopProgram, RunsOnWithASettingsFileLargerThanItsAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot start under a cap of the address space";
#endif
    namespace sni = ws::testing::sni;
    using namespace std::chrono_literals;
    ProgramSurroundings around;
    auto& [standin, tmp, bus, env] = around;
    auto paths = desktop::build_desktop_paths();
    ASSERT_TRUE(paths) << paths.error().full();
    const std::filesystem::path settings = desktop::settings_files(*paths).user_path.native();
    std::filesystem::create_directories(settings.parent_path());
    { std::ofstream create(settings); }
    std::filesystem::resize_file(settings, std::uintmax_t{16} << 30);  // sparse: nothing is written
    StopsTheAgent cleanup;
    kvr("start");

    sni::Watcher watcher(bus.address());
    // ulimit -v counts KiB: about 6 GB. Uncapped, the program and its web processes
    // reserve far more address space than that, mostly WebKit's; under a cap they reserve
    // less and run.
    orv::testing::ChildProcess program(
        "/bin/sh", {"-c", "ulimit -v 6000000 && exec \"$0\"", orv::testing::program("orvane_desktop").string()});
    ASSERT_TRUE(sni::spin_until([&] { return !watcher.items().empty(); }, 20s)) << "the item never came";
    sni::Host host(bus.address());
    host.item = watcher.items().back();
    std::vector<sni::Entry> entries;
    const sni::Entry login{"Log In\u2026", true, false, 0};
    ASSERT_TRUE(sni::spin_until(
        [&] {
            entries = host.layout();
            return std::find(entries.begin(), entries.end(), login) != entries.end();
        },
        20s))
        << ::testing::PrintToString(entries);
    host.click(entries, login.label);
    sni::spin_for(2s);
    ASSERT_TRUE(program.running()) << "ended with " << program.exit_code().value_or(-1);

    host.click(entries, "Quit");
    ASSERT_TRUE(sni::spin_until([&] { return !program.running(); }, 20s)) << "Quit did not end it";
    EXPECT_EQ(program.exit_code(), 0);
    for (const auto& call : standin.calls()) EXPECT_NE(call, R"(["login"])") << "no client ID could be read";
}

}  // namespace
}  // namespace orv::app
