// Tray icons on a real, private session bus: a small StatusNotifierWatcher made for the
// test accepts the item, and the test reads and clicks its menu through
// com.canonical.dbusmenu as a tray host would, and clicks the icon. Without the watcher
// the icon falls back to the XEmbed tray's status icon, which the test finds among the
// toolkit's windows. The whole program runs with a temporary folder of its own, in which
// the tray must make nothing.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "status_notifier.hpp"
#include "webshell/tray.hpp"

namespace {

using namespace std::chrono_literals;
using webshell::testing::sni::Entry;
using webshell::testing::sni::spin_for;
using webshell::testing::sni::spin_until;

Entry item(std::string label, bool enabled = true) { return {std::move(label), enabled, false, 0}; }
Entry separator() { return {"", true, true, 0}; }

std::vector<std::string> entries_of(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

class TrayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus_ = new webshell::testing::sni::PrivateBus();
        // Before GLib first reads it: the temporary folder of everything in this program.
        std::string tmp = (std::filesystem::temp_directory_path() / "tray-test-tmp-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmp.data()), nullptr);
        tmp_ = new std::filesystem::path(tmp);
        g_setenv("TMPDIR", tmp.c_str(), TRUE);
        // Before the toolkit or the library touch the session bus; no accessibility
        // bus either, which the toolkit would otherwise start on it.
        g_setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), TRUE);
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "the tray needs a display (run under xvfb-run)";
        ASSERT_EQ(std::filesystem::path(g_get_tmp_dir()), *tmp_);
        watcher_ = std::make_unique<webshell::testing::sni::Watcher>(bus_->address());
        host_ = new webshell::testing::sni::Host(bus_->address());
    }
    static void TearDownTestSuite() {
        delete host_;
        watcher_.reset();
        delete bus_;
        if (tmp_ != nullptr) {
            std::error_code ignored;
            std::filesystem::remove_all(*tmp_, ignored);
            delete tmp_;
        }
    }
    void TearDown() override {
        EXPECT_EQ(entries_of(*tmp_), std::vector<std::string>{}) << "the tray writes no file";
    }

    // Creates the icon and waits until the watcher has it.
    std::unique_ptr<webshell::TrayIcon> make(webshell::TrayIconOptions options) {
        std::size_t before = watcher_->items().size();
        auto icon = webshell::TrayIcon::create(std::move(options));
        EXPECT_TRUE(icon) << (icon ? "" : icon.error().full());
        if (!icon) return nullptr;
        EXPECT_TRUE(spin_until([&] { return watcher_->items().size() > before; })) << "never registered";
        if (watcher_->items().size() > before) host_->item = watcher_->items().back();
        return std::move(*icon);
    }

    static inline webshell::testing::sni::PrivateBus* bus_ = nullptr;
    static inline std::filesystem::path* tmp_ = nullptr;
    static inline std::unique_ptr<webshell::testing::sni::Watcher> watcher_;
    static inline webshell::testing::sni::Host* host_ = nullptr;
};

webshell::TrayMenu first_menu() {
    webshell::TrayMenu m;
    m.item("daemon_status", "Checking status\u2026", false)
        .item("user_status", "Not signed in", false)
        .separator()
        .item("start", "Start KVR", true)
        .separator()
        .item("quit", "Quit");
    return m;
}

// A 4 x 2 image whose every pixel and channel differs.
webshell::TrayImage test_image() {
    webshell::TrayImage image{4, 2, {}};
    for (int i = 0; i < 8; ++i) {
        image.rgba.insert(image.rgba.end(), {std::uint8_t(i * 30), 0x5a, std::uint8_t(255 - i), std::uint8_t(i * 36)});
    }
    return image;
}

// An "a(iiay)" pixmap as width, height and the ARGB bytes of its images.
struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
    friend bool operator==(const Pixmap&, const Pixmap&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Pixmap& p) {
        return o << p.width << "x" << p.height << " " << ::testing::PrintToString(p.argb);
    }
};

std::vector<Pixmap> pixmaps_of(GVariant* v) {
    std::vector<Pixmap> out;
    if (v == nullptr || !g_variant_is_of_type(v, G_VARIANT_TYPE("a(iiay)"))) return out;
    for (gsize i = 0; i < g_variant_n_children(v); ++i) {
        GVariant* one = g_variant_get_child_value(v, i);
        Pixmap p;
        GVariant* bytes = nullptr;
        g_variant_get(one, "(ii@ay)", &p.width, &p.height, &bytes);
        gsize n = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
        p.argb.assign(data, data + n);
        g_variant_unref(bytes);
        g_variant_unref(one);
        out.push_back(std::move(p));
    }
    return out;
}

// What a host must see for an RGBA image: ARGB, big-endian.
Pixmap expected_pixmap(const webshell::TrayImage& image) {
    Pixmap p{image.width, image.height, {}};
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        p.argb.insert(p.argb.end(), {image.rgba[i + 3], image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]});
    }
    return p;
}

TEST_F(TrayTest, PublishesItsMenuAndReportsClicks) {
    std::vector<std::string> clicked;
    auto icon = make({"main", "Fixture Tray", std::nullopt, first_menu(),
                      [&](std::string_view id) { clicked.emplace_back(id); }, nullptr});
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->id(), "main");
    EXPECT_EQ(host_->text_property("Id"), "main");
    EXPECT_EQ(host_->text_property("Title"), "Fixture Tray");
    EXPECT_EQ(host_->text_property("Status"), "Active");

    std::vector<Entry> entries;
    std::vector<Entry> expected{item("Checking status\u2026", false), item("Not signed in", false), separator(),
                                item("Start KVR"), separator(), item("Quit")};
    ASSERT_TRUE(spin_until([&] { return (entries = host_->layout()) == expected; }))
        << ::testing::PrintToString(entries);

    host_->click(entries, "Start KVR");
    EXPECT_TRUE(spin_until([&] { return !clicked.empty(); }));
    // A disabled entry does nothing, even when a host sends the click.
    host_->click(entries, "Not signed in");
    host_->click(entries, "Quit");
    EXPECT_TRUE(spin_until([&] { return clicked.size() >= 2; }));
    spin_for(100ms);
    EXPECT_EQ(clicked, (std::vector<std::string>{"start", "quit"}));
}

TEST_F(TrayTest, ReplacesTheWholeMenu) {
    std::vector<std::string> clicked;
    auto icon = make({"replace", "Replace", std::nullopt, first_menu(),
                      [&](std::string_view id) { clicked.emplace_back(id); }, nullptr});
    ASSERT_TRUE(icon);
    std::vector<Entry> entries;
    ASSERT_TRUE(spin_until([&] { return (entries = host_->layout()).size() == 6; }));

    webshell::TrayMenu next;
    next.item("daemon_status", "KVR: Running", false).separator().item("stop", "Stop KVR").item("logout", "Log Out", false);
    ASSERT_TRUE(icon->set_menu(next));
    ASSERT_EQ(icon->menu().entries.size(), 4u);
    EXPECT_EQ(std::get<webshell::TrayMenuItem>(icon->menu().entries[2]).text, "Stop KVR");
    std::vector<Entry> expected{item("KVR: Running", false), separator(), item("Stop KVR"), item("Log Out", false)};
    ASSERT_TRUE(spin_until([&] { return (entries = host_->layout()) == expected; }))
        << ::testing::PrintToString(entries);

    host_->click(entries, "Stop KVR");
    EXPECT_TRUE(spin_until([&] { return !clicked.empty(); }));
    EXPECT_EQ(clicked, (std::vector<std::string>{"stop"}));

    ASSERT_TRUE(icon->set_menu({}));
    EXPECT_TRUE(spin_until([&] { return host_->layout().empty(); }));
}

TEST_F(TrayTest, ReportsClicksOnTheIcon) {
    std::vector<webshell::TrayIconEvent> events;
    auto icon = make({"tray-clicks.1", "Clicks", std::nullopt, first_menu(), nullptr,
                      [&](const webshell::TrayIconEvent& e) { events.push_back(e); }});
    ASSERT_TRUE(icon);
    struct Case {
        const char* method;
        webshell::MouseButton button;
        bool answered;  // a host gets a reply, not an error
    } cases[] = {
        {"Activate", webshell::MouseButton::left, true},
        {"SecondaryActivate", webshell::MouseButton::middle, true},
        {"ContextMenu", webshell::MouseButton::right, false},
    };
    for (const auto& c : cases) {
        events.clear();
        std::string answer = host_->icon_call(c.method);
        if (c.answered) {
            EXPECT_EQ(answer, "") << c.method;
        }
        ASSERT_TRUE(spin_until([&] { return !events.empty(); })) << c.method;
        EXPECT_EQ(events.size(), 1u) << c.method;
        EXPECT_EQ(events[0].kind, webshell::TrayIconEvent::Kind::click);
        EXPECT_EQ(events[0].button, c.button) << c.method;
        EXPECT_EQ(events[0].state, webshell::ButtonState::up);
        EXPECT_EQ(events[0].x, 10);
        EXPECT_EQ(events[0].y, 20);
    }
    // Calls to the item's other methods are no clicks.
    events.clear();
    GVariant* r = webshell::testing::sni::call(host_->connection(), host_->item.bus_name, host_->item.path,
                                               "org.kde.StatusNotifierItem", "Scroll",
                                               g_variant_new("(is)", 1, "vertical"));
    if (r != nullptr) g_variant_unref(r);
    spin_for(100ms);
    EXPECT_TRUE(events.empty());
}

// Counts a signal of the item interface, as a host that listens for it sees it.
struct SignalCount {
    SignalCount(GDBusConnection* bus, const char* member) : bus(bus) {
        id = g_dbus_connection_signal_subscribe(
            bus, nullptr, "org.kde.StatusNotifierItem", member, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer n) {
                ++*static_cast<int*>(n);
            },
            &seen, nullptr);
    }
    ~SignalCount() { g_dbus_connection_signal_unsubscribe(bus, id); }
    SignalCount(const SignalCount&) = delete;
    SignalCount& operator=(const SignalCount&) = delete;

    GDBusConnection* bus;
    guint id = 0;
    int seen = 0;
};

TEST_F(TrayTest, SendsTheImageAsPixels) {
    // The host is told of a new image.
    SignalCount new_icons(host_->connection(), "NewIcon");

    const webshell::TrayImage image = test_image();
    auto icon = make({"image", "Image", image, first_menu(), nullptr, nullptr});
    ASSERT_TRUE(icon);
    EXPECT_EQ(entries_of(*tmp_), std::vector<std::string>{});
    EXPECT_EQ(host_->text_property("IconName"), "");
    EXPECT_EQ(host_->text_property("IconThemePath"), "");

    // Asked alone and with all the others.
    auto pixmap = [&] {
        GVariant* v = host_->property("IconPixmap");
        auto p = pixmaps_of(v);
        if (v != nullptr) g_variant_unref(v);
        return p;
    };
    EXPECT_EQ(pixmap(), std::vector<Pixmap>{expected_pixmap(image)});
    GVariant* all = host_->all_properties();
    ASSERT_NE(all, nullptr);
    GVariant* listed = g_variant_lookup_value(all, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
    EXPECT_EQ(pixmaps_of(listed), std::vector<Pixmap>{expected_pixmap(image)});
    const gchar* id = nullptr;
    EXPECT_TRUE(g_variant_lookup(all, "Id", "&s", &id));
    EXPECT_STREQ(id, "image");
    GVariant* menu = g_variant_lookup_value(all, "Menu", G_VARIANT_TYPE_OBJECT_PATH);
    EXPECT_NE(menu, nullptr) << "the library's own properties stay";
    if (menu != nullptr) g_variant_unref(menu);
    if (listed != nullptr) g_variant_unref(listed);
    g_variant_unref(all);

    const webshell::TrayImage next{1, 1, {1, 2, 3, 4}};
    ASSERT_TRUE(icon->set_icon(next));
    EXPECT_TRUE(spin_until([&] { return new_icons.seen > 0; }));
    EXPECT_EQ(pixmap(), std::vector<Pixmap>{expected_pixmap(next)});
    EXPECT_FALSE(icon->set_icon(webshell::TrayImage{2, 2, {1, 2, 3}}));
    EXPECT_EQ(pixmap(), std::vector<Pixmap>{expected_pixmap(next)}) << "a refused image changes nothing";
    ASSERT_TRUE(icon->set_icon(std::nullopt));
    EXPECT_EQ(pixmap(), std::vector<Pixmap>{});
    EXPECT_EQ(entries_of(*tmp_), std::vector<std::string>{});
    icon.reset();
}

// The library has a Title but no ToolTip: hosts that show a tooltip read it from the
// item, alone or with all its other properties, and read it again when told it changed.
TEST_F(TrayTest, AnswersItsToolTip) {
    SignalCount new_tooltips(host_->connection(), "NewToolTip");

    auto icon = make({"tip", "Orvane Desktop", test_image(), first_menu(), nullptr, nullptr});
    ASSERT_TRUE(icon);
    EXPECT_EQ(host_->tooltip(), "|0|Orvane Desktop|");
    EXPECT_EQ(host_->text_property("Title"), "Orvane Desktop");
    GVariant* all = host_->all_properties();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(webshell::testing::sni::tooltip_text(g_variant_lookup_value(all, "ToolTip", nullptr)),
              "|0|Orvane Desktop|");
    GVariant* listed = g_variant_lookup_value(all, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
    EXPECT_EQ(pixmaps_of(listed), std::vector<Pixmap>{expected_pixmap(test_image())}) << "the image stays listed";
    if (listed != nullptr) g_variant_unref(listed);
    g_variant_unref(all);

    icon->set_tooltip("Another");
    EXPECT_TRUE(spin_until([&] { return new_tooltips.seen > 0; }));
    EXPECT_EQ(host_->tooltip(), "|0|Another|");
    EXPECT_EQ(icon->tooltip(), "Another");
    icon.reset();
}

// The status icon of the XEmbed fallback: the toolkit's tray icon window, shown.
GtkWidget* fallback_icon() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        if (std::string_view(G_OBJECT_TYPE_NAME(w->data)) == "GtkTrayIcon" && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    }
    g_list_free(windows);
    return found;
}

using Shown = std::tuple<int, int, std::vector<std::uint8_t>>;  // width, height, RGBA
Shown shown(const webshell::TrayImage& image) { return {image.width, image.height, image.rgba}; }

// The image a fallback status icon shows, read back from the toolkit's surface
// (premultiplied ARGB in native byte order).
Shown shown_image(GtkWidget* tray) {
    webshell::TrayImage out;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(tray));
    if (!GTK_IS_IMAGE(child) || gtk_image_get_storage_type(GTK_IMAGE(child)) != GTK_IMAGE_SURFACE) return shown(out);
    cairo_surface_t* surface = nullptr;
    g_object_get(child, "surface", &surface, nullptr);
    if (surface == nullptr) return shown(out);
    if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_surface_flush(surface);
        out.width = cairo_image_surface_get_width(surface);
        out.height = cairo_image_surface_get_height(surface);
        for (int y = 0; y < out.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                                     y * cairo_image_surface_get_stride(surface));
            for (int x = 0; x < out.width; ++x) {
                out.rgba.insert(out.rgba.end(), {std::uint8_t(row[x] >> 16), std::uint8_t(row[x] >> 8),
                                                 std::uint8_t(row[x]), std::uint8_t(row[x] >> 24)});
            }
        }
    }
    cairo_surface_destroy(surface);
    return shown(out);
}

TEST_F(TrayTest, FallsBackToAStatusIconWithoutAWatcher) {
    // A long icon search path, as on a system with many data folders: the list GTK
    // hands out then lies where nothing else was allocated, so a read past its end
    // walks into untouched memory.
    struct KeepsTheSearchPath {
        GtkIconTheme* theme = gtk_icon_theme_get_default();
        gchar** saved = nullptr;
        gint n = 0;
        KeepsTheSearchPath() { gtk_icon_theme_get_search_path(theme, &saved, &n); }
        ~KeepsTheSearchPath() {
            gtk_icon_theme_set_search_path(theme, const_cast<const gchar**>(saved), n);
            g_strfreev(saved);
        }
    } keep;
    GtkIconTheme* theme = keep.theme;
    std::vector<std::string> folders;
    for (int i = 0; i < 3000; ++i) folders.push_back("/nonexistent/icons-" + std::to_string(i));
    std::vector<const gchar*> list;
    for (const auto& f : folders) list.push_back(f.c_str());
    gtk_icon_theme_set_search_path(theme, list.data(), static_cast<gint>(list.size()));
    watcher_.reset();
    std::vector<webshell::TrayIconEvent> events;
    webshell::TrayImage image = test_image();
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    auto created = webshell::TrayIcon::create({"fallback", "Fallback", image, first_menu(), nullptr,
                                               [&](const webshell::TrayIconEvent& e) { events.push_back(e); }});
    ASSERT_TRUE(created) << created.error().full();
    auto icon = std::move(*created);
    GtkWidget* tray = nullptr;
    ASSERT_TRUE(spin_until([&] { return (tray = fallback_icon()) != nullptr; })) << "no status icon";

    // It shows the image's own pixels; the image is opaque so that the toolkit's
    // premultiplied copy keeps every channel exact. And the same tooltip.
    EXPECT_EQ(shown_image(tray), shown(image));
    auto tooltip = [&] {
        gchar* tip = gtk_widget_get_tooltip_text(tray);
        std::string text = tip != nullptr ? tip : "<none>";
        g_free(tip);
        return text;
    };
    EXPECT_EQ(tooltip(), "Fallback");
    icon->set_tooltip("Changed");
    EXPECT_EQ(tooltip(), "Changed");

    // A left button released on it is a click.
    GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
    release->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(tray)));
    release->button.button = 1;
    release->button.x_root = 30;
    release->button.y_root = 40;
    gdk_event_set_device(release, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(tray, release);
    gdk_event_free(release);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].button, webshell::MouseButton::left);
    EXPECT_EQ(events[0].state, webshell::ButtonState::up);
    EXPECT_EQ(events[0].x, 30);
    EXPECT_EQ(events[0].y, 40);

    // A new image shows at once, and stays when the library redraws the icon from its
    // (empty) icon name, as it does when the icon theme changes.
    const webshell::TrayImage next{1, 1, {10, 200, 30, 255}};
    ASSERT_TRUE(icon->set_icon(next));
    EXPECT_EQ(shown_image(tray), shown(next));
    g_signal_emit_by_name(gtk_icon_theme_get_default(), "changed");
    spin_for(50ms);
    EXPECT_EQ(shown_image(tray), shown(next));

    // When a watcher comes, the item goes onto the bus and the status icon away.
    watcher_ = std::make_unique<webshell::testing::sni::Watcher>(bus_->address());
    EXPECT_TRUE(spin_until([&] { return !watcher_->items().empty(); })) << "never registered";
    EXPECT_TRUE(spin_until([&] { return fallback_icon() == nullptr; }));
    icon.reset();
    spin_for(200ms);
}

TEST_F(TrayTest, KeepsIconsById) {
    webshell::TrayIcons icons;
    auto a = icons.add({"one", "One", std::nullopt, first_menu(), nullptr, nullptr});
    ASSERT_TRUE(a);
    ASSERT_TRUE(icons.add({"two", "Two", std::nullopt, {}, nullptr, nullptr}));
    EXPECT_FALSE(icons.add({"one", "Again", std::nullopt, {}, nullptr, nullptr}));
    EXPECT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons.find("one"), *a);
    EXPECT_EQ(icons.find("one")->tooltip(), "One");
    EXPECT_EQ(icons.find("three"), nullptr);
    EXPECT_TRUE(icons.remove("one"));
    EXPECT_FALSE(icons.remove("one"));
    EXPECT_EQ(icons.find("one"), nullptr);
    EXPECT_FALSE(webshell::TrayIcon::create({"", "No id", std::nullopt, {}, nullptr, nullptr}));
}

}  // namespace
