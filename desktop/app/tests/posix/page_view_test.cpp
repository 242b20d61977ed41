// The application's page in the real web view (WebKitGTK), with the real configuration,
// answered by a native side of the test's own: what only the real engine shows, namely
// the focus events it gives the page and how it draws the form's fields.

#include <gtest/gtest.h>

#include <cairo.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"
#include "orvane_desktop_ui_context.hpp"
#include "webshell/gtk.hpp"
#include "webshell/opener.hpp"

namespace {

namespace ws = webshell;
using namespace std::chrono_literals;

constexpr std::string_view status_json =
    R"({"daemon":{"credentialDaemonRunning":true,"proxyDaemonRunning":true,"proxying":[{"label":"HTTP","port":3128}]},)"
    R"("user":{"state":"loggedIn","tenant":"acme","stackDomain":"orvane.cloud","expiresAt":null},)"
    R"("device":{"name":"ws-042","ipAddress":"10.1.2.3"}})";

std::string settings_json(std::string_view managed) {
    return R"({"loginClientId":"orvane:prod:acme:user_identity:oidc:1","stackDomain":null,)"
           R"("defaultStackDomain":"orvane.cloud","tenant":"acme","proxyHttpPort":3128,"logLevel":"info","managed":)" +
           std::string(managed) + "}";
}

// The page's commands as the native side saw them, answered with fixed values.
struct NativeSide {
    std::mutex mutex;
    std::vector<std::string> commands;
    std::string settings = settings_json("[]");
    std::atomic<bool> main_focused{false};

    std::size_t count(std::string_view command) {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (const auto& c : commands) n += c == command ? 1 : 0;
        return n;
    }
    void set_settings(std::string json) {
        std::lock_guard lock(mutex);
        settings = std::move(json);
    }

    bool answer(ws::Invoke& call) {
        std::lock_guard lock(mutex);
        commands.push_back(call.command);
        const std::string& c = call.command;
        if (c == "app_info")
            call.responder.resolve(R"({"version":"1.37.6627","os":"linux"})");
        else if (c == "get_status")
            call.responder.resolve(std::string(status_json));
        else if (c == "get_settings")
            call.responder.resolve(settings);
        else if (c == "get_autostart")
            call.responder.resolve(R"({"enabled":false,"description":"disabled"})");
        else if (c == "get_logs")
            call.responder.resolve("[]");
        else
            call.responder.resolve_null();
        return true;
    }
};

NativeSide& native() {
    static NativeSide side;
    return side;
}

// One application for the whole program, its main window shown beside a plain window
// of the toolkit's that can take the focus from it.
struct Shown {
    ws::App app;
    ws::Window main;
    GtkWindow* other;
};

Shown* shown() {
    static std::optional<Shown> s = []() -> std::optional<Shown> {
        ws::Builder builder;
        builder.plugin(ws::opener::plugin());
        builder.invoke_handler([](ws::Invoke& call) { return native().answer(call); });
        builder.on_window_event([](const ws::Window& window, ws::WindowEvent& event) {
            if (window.label() != "main") return;
            if (event.kind() == ws::WindowEventKind::focused) native().main_focused = true;
            if (event.kind() == ws::WindowEventKind::unfocused) native().main_focused = false;
        });
        auto app = builder.build(orvane_desktop_ui_context());
        if (!app) {
            ADD_FAILURE() << app.error().full();
            return std::nullopt;
        }
        if (auto started = app->start(); !started) {
            ADD_FAILURE() << started.error().full();
            return std::nullopt;
        }
        auto main = app->window("main");
        if (!main || !main->show() || !ws::testing::wait_loaded(*main)) {
            ADD_FAILURE() << "the main window did not show its page";
            return std::nullopt;
        }
        auto* other = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(other, "other");
        gtk_window_move(other, 1000, 0);
        gtk_widget_show_all(GTK_WIDGET(other));
        return Shown{std::move(*app), std::move(*main), other};
    }();
    return s ? &*s : nullptr;
}

// Runs `condition` (a function body giving a boolean) in the page until it holds.
bool page_until(const ws::Window& window, std::string_view condition, std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (auto r = ws::testing::eval(window, condition); r && *r == "true") return true;
        ws::testing::pump_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// A fresh copy of the page, its start-up done.
bool reload(const ws::Window& window) {
    const std::size_t reads = native().count("get_settings");
    if (!ws::testing::load(window, "/index.html")) return false;
    return ws::testing::pump_until([&] { return native().count("get_settings") > reads; }) &&
           page_until(window, "return document.getElementById('set-tenant').textContent === 'acme';");
}

struct Rgb {
    int r = -1, g = -1, b = -1;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

struct Snapshot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
    std::string error;
    ~Snapshot() {
        if (surface) cairo_surface_destroy(surface);
    }
};

// The colour the web view paints at the CSS point (x, y) of its visible area.
std::optional<Rgb> pixel_at(const ws::Window& window, double x, double y) {
    WebKitWebView* view = ws::gtk::web_view(window);
    if (!view) return std::nullopt;
    auto shot = std::make_shared<Snapshot>();
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* keep = static_cast<std::shared_ptr<Snapshot>*>(data);
            GError* error = nullptr;
            (*keep)->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
                (*keep)->error = error->message;
                g_error_free(error);
            }
            (*keep)->done = true;
            delete keep;
        },
        new std::shared_ptr<Snapshot>(shot));
    if (!ws::testing::pump_until([&] { return shot->done; }) || !shot->surface) {
        ADD_FAILURE() << "no snapshot: " << shot->error;
        return std::nullopt;
    }
    auto css_width = ws::testing::eval(window, "return window.innerWidth;");
    if (!css_width) return std::nullopt;
    // Copied into an image of known layout, whatever kind of surface came back.
    cairo_surface_t* image = cairo_surface_map_to_image(shot->surface, nullptr);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const double scale = width / std::stod(*css_width);
    const int px = static_cast<int>(x * scale);
    const int py = static_cast<int>(y * scale);
    std::optional<Rgb> out;
    if (px >= 0 && py >= 0 && px < width && py < height) {
        cairo_surface_flush(image);
        const auto* row = cairo_image_surface_get_data(image) + static_cast<std::ptrdiff_t>(py) * cairo_image_surface_get_stride(image);
        const auto value = reinterpret_cast<const std::uint32_t*>(row)[px];
        out = Rgb{static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
                  static_cast<int>(value & 0xff)};
    }
    cairo_surface_unmap_image(shot->surface, image);
    return out;
}

// Each time the window gains the focus the page reads the settings once, although the
// engine tells the page of every gain twice.
TEST(PageView, EachGainOfFocusReadsTheSettingsOnce) {
    Shown* s = shown();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(reload(s->main));
    std::vector<std::size_t> reads;
    for (int gain = 0; gain < 3; ++gain) {
        gtk_window_present(s->other);
        ASSERT_TRUE(ws::testing::pump_until([&] { return !native().main_focused; }));
        ASSERT_TRUE(page_until(s->main, "return !document.hasFocus();"));
        const std::size_t before = native().count("get_settings");
        ASSERT_TRUE(s->main.set_focus());
        ASSERT_TRUE(ws::testing::pump_until([&] { return native().main_focused.load(); }));
        EXPECT_TRUE(ws::testing::pump_until([&] { return native().count("get_settings") > before; }, 5s));
        // Time for a late second read to show itself.
        ws::testing::pump_for(500ms);
        reads.push_back(native().count("get_settings") - before);
    }
    EXPECT_EQ(reads, (std::vector<std::size_t>{1, 1, 1}));
}

// The Log Level list is drawn by the page's own rules, not by the toolkit's theme: as
// tall as the text fields beside it, white, and #f0f0f0 with muted text when locked.
TEST(PageView, TheSelectionListLooksLikeTheTextFields) {
    Shown* s = shown();
    ASSERT_NE(s, nullptr);
    struct Case {
        std::string_view managed;
        bool disabled;
        Rgb background;
        std::string_view text_colour;
    };
    const Case cases[] = {
        {"[]", false, {255, 255, 255}, "rgb(31, 31, 31)"},
        {R"(["proxyHttpPort","logLevel"])", true, {240, 240, 240}, "rgb(107, 107, 107)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.managed));
        native().set_settings(settings_json(c.managed));
        ASSERT_TRUE(reload(s->main));
        ASSERT_TRUE(ws::testing::eval(s->main, "document.querySelector('.nav-item[data-page=\"settings\"]').click(); return null;"));
        ASSERT_TRUE(page_until(s->main, std::string("const l = document.getElementById('set-log-level');"
                                                    "return l.value === 'info' && l.disabled === ") +
                                            (c.disabled ? "true;" : "false;")));
        auto measured = ws::testing::eval(s->main, R"(
          const box = (id) => document.getElementById(id).getBoundingClientRect();
          const list = box('set-log-level');
          return {
            list: list.height, port: box('set-proxy-port').height, clientId: box('set-client-id').height,
            x: list.left + 4, y: list.top + list.height / 2,
            colour: getComputedStyle(document.getElementById('set-log-level')).color,
          };)");
        ASSERT_TRUE(measured) << measured.error().full();
        auto v = orv::json::parse(*measured);
        ASSERT_TRUE(v);
        auto number = [&](const char* key) { return std::stod(v->find(key)->text); };
        EXPECT_EQ(number("list"), number("port")) << *measured;
        EXPECT_EQ(number("list"), number("clientId")) << *measured;
        EXPECT_EQ(v->find("colour")->text, c.text_colour);
        // Inside the list's left padding: only its background is painted there.
        EXPECT_EQ(pixel_at(s->main, number("x"), number("y")), c.background) << *measured;
    }
}

}  // namespace
