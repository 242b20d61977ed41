// The windows of the configuration as GTK shows them, and requests from any thread.
#include <gtest/gtest.h>

#include <thread>

#include "harness.hpp"
#include "testapp_context.hpp"
#include "webshell/gtk.hpp"

namespace ws = webshell;
using namespace std::chrono_literals;

namespace {

// All tests here get the same application, so visibility, size and the taskbar hint carry over
// from one test to the next. Tests that need a visible window show it themselves.
class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        app = ws::testing::shared_app(testapp_context());
        ASSERT_NE(app, nullptr);
    }
    // Asks GTK directly, as a check independent of Window::is_visible. GTK calls belong on the
    // main thread, so this is not for use inside the worker threads below.
    static bool visible(const ws::Window& w) { return gtk_widget_get_visible(GTK_WIDGET(ws::gtk::native_window(w))); }
    ws::App* app = nullptr;
};

// First in this program: nothing has shown a window yet.
TEST_F(Windows, AreCreatedHiddenFromTheirRecords) {
    struct Case {
        const char* label;
        const char* title;
        int width, height;
        int min_width, min_height;
    };
    const Case cases[] = {
        {"main", "Webshell Test", 640, 480, 400, 300},
        {"other", "Other Window", 420, 320, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto w = app->window(c.label);
        ASSERT_TRUE(w);
        GtkWindow* native = ws::gtk::native_window(*w);
        ASSERT_NE(native, nullptr);
        EXPECT_FALSE(visible(*w));
        // Compared with false, since a Result used as a condition tells whether the call
        // succeeded, not what it answered.
        EXPECT_EQ(w->is_visible(), false);
        EXPECT_EQ(w->title(), std::string(c.title));
        int width = 0, height = 0;
        // The default size is what can be checked here: a window that was not shown yet has no
        // size negotiated with the window manager.
        gtk_window_get_default_size(native, &width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(native));
        EXPECT_TRUE(gtk_window_get_resizable(native));
        EXPECT_TRUE(gtk_window_get_decorated(native));
        EXPECT_TRUE(gtk_window_get_deletable(native));
    }
    // An unknown label gives an empty result, not a new window.
    EXPECT_FALSE(app->window("no-such-window"));
}

TEST_F(Windows, CarryTheDefaultWindowIcon) {
    const auto& icon = app->context().default_window_icon;
    ASSERT_TRUE(icon.has_value());
    for (const char* label : {"main", "other"}) {
        SCOPED_TRACE(label);
        GdkPixbuf* shown = gtk_window_get_icon(ws::gtk::native_window(*app->window(label)));
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(gdk_pixbuf_get_width(shown), icon->width);
        ASSERT_EQ(gdk_pixbuf_get_height(shown), icon->height);
        ASSERT_TRUE(gdk_pixbuf_get_has_alpha(shown));
        // Row by row, as the rows of the pixbuf may be padded.
        const guint8* pixels = gdk_pixbuf_read_pixels(shown);
        int stride = gdk_pixbuf_get_rowstride(shown);
        // Four bytes per pixel, RGBA. An icon 33 pixels wide has 132 bytes of pixels per row,
        // while the stride may be larger; icon->rgba has no padding, so the two sides advance by
        // different steps.
        std::size_t row = static_cast<std::size_t>(icon->width) * 4;
        bool same = true;
        for (int y = 0; y < icon->height && same; ++y)
            same = std::equal(pixels + y * stride, pixels + y * stride + row, icon->rgba.begin() + y * row);
        EXPECT_TRUE(same);
    }
}

TEST_F(Windows, ShowHideAndSkipTaskbarFromAnotherThread) {
    auto main = *app->window("main");
    GtkWindow* native = ws::gtk::native_window(main);
    // The thread is joined before the main loop runs again, so these calls must queue their work
    // and return. If one waited for the main thread, join would deadlock. The lambda copies the
    // window handle.
    std::thread([main] {
        ASSERT_TRUE(main.show());
        ASSERT_TRUE(main.set_skip_taskbar(true));
        ASSERT_TRUE(main.unminimize());
        ASSERT_TRUE(main.set_focus());
    }).join();
    // Pumping the main loop is what carries out the queued requests, so the new state can be seen
    // only from here on.
    ASSERT_TRUE(ws::testing::pump_until([&] { return visible(main) && gtk_window_get_skip_taskbar_hint(native); }));

    // Requests from one thread are carried out in the order sent: the last one holds.
    std::thread([main] {
        // Twenty hide and show pairs give a reordering many chances to appear. The final hide must
        // win; if a show overtook it, the window would stay visible and the wait below would fail.
        for (int i = 0; i < 20; ++i) {
            (void)main.hide();
            (void)main.show();
        }
        (void)main.set_skip_taskbar(false);
        (void)main.hide();
    }).join();
    ASSERT_TRUE(ws::testing::pump_until([&] { return !visible(main) && !gtk_window_get_skip_taskbar_hint(native); }));

    // Queries from another thread wait for the main thread's answer.
    ASSERT_TRUE(main.show());
    // Two layers: the optional tells whether the call has returned, the Result inside whether it
    // succeeded.
    std::optional<orv::Result<bool>> seen;
    std::thread asker([&] { seen = main.is_visible(); });
    // The reverse of the joins above: is_visible needs the main thread to answer, so the loop must
    // be pumped before join, or both threads would wait for each other.
    ASSERT_TRUE(ws::testing::pump_until([&] { return seen.has_value(); }));
    asker.join();
    ASSERT_TRUE(seen->has_value());
    EXPECT_TRUE(**seen);
}

TEST_F(Windows, MinimumSizeHolds) {
    auto main = *app->window("main");
    ASSERT_TRUE(main.show());
    GtkWindow* native = ws::gtk::native_window(main);
    gtk_window_resize(native, 100, 80);
    // A fixed time, because there is no event to wait for: the window is expected not to shrink to
    // 100 by 80, and the resize needs time to take effect if it were going to.
    ws::testing::pump_for(300ms);
    int width = 0, height = 0;
    gtk_window_get_size(native, &width, &height);
    EXPECT_GE(width, 400);
    EXPECT_GE(height, 300);
    // The X server sees the same size.
    int x = 0, y = 0, w = 0, h = 0;
    gdk_window_get_geometry(gtk_widget_get_window(GTK_WIDGET(native)), &x, &y, &w, &h);
    EXPECT_GE(w, 400);
    EXPECT_GE(h, 300);
    // Larger sizes are taken.
    gtk_window_resize(native, 700, 520);
    // Comparing with a successful Result makes an error count as "not yet". 700 by 520 lies above
    // the 400 by 300 minimum, so it has to be met exactly.
    EXPECT_TRUE(ws::testing::pump_until([&] { return main.inner_size() == orv::Result<ws::Size>(ws::Size{700, 520}); }));
}

TEST_F(Windows, ACloseRequestThatTheHookPreventsHidesTheWindow) {
    // The record is shared by the whole program and may already hold entries, so each case counts
    // from the size it finds.
    auto& record = ws::testing::shared_record();
    struct Case {
        const char* label;
        const char* how;
    };
    // "main" is closed in all three ways, one after another, which also shows that a window hidden
    // by one close can be shown and closed again.
    const Case cases[] = {{"main", "window manager"}, {"other", "window manager"}, {"main", "request"}, {"main", "page"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " by " + c.how);
        auto w = *app->window(c.label);
        ASSERT_TRUE(w.show());
        // No pumping is needed in between: on the main thread show() takes effect before it
        // returns.
        ASSERT_TRUE(visible(w));
        std::size_t before = record.close_requests.size();
        if (std::string_view(c.how) == "window manager")
            gtk_window_close(ws::gtk::native_window(w));  // as the title bar's close button
        else if (std::string_view(c.how) == "request")
            ASSERT_TRUE(w.close());
        else
            ASSERT_TRUE(ws::testing::eval(w, "window.close(); return true;"));
        // The hook runs from the main loop, possibly after the closing call has returned. Exactly
        // one more entry is expected.
        ASSERT_TRUE(ws::testing::pump_until([&] { return record.close_requests.size() == before + 1; }));
        EXPECT_EQ(record.close_requests.back(), c.label);
        // Gives a destruction that might follow the request time to happen, so that the checks
        // below would notice it.
        ws::testing::pump_for(50ms);
        // Still there, hidden, its page alive.
        ASSERT_TRUE(app->window(c.label));
        EXPECT_FALSE(visible(w));
        // The script needs a round trip to the page, which a destroyed web view could not answer.
        // The result comes back as text, hence "2".
        EXPECT_EQ(ws::testing::eval(w, "return 1 + 1;"), std::string("2"));
    }
}

}  // namespace
