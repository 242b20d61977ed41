// Tray icons on a real, private session bus: a small StatusNotifierWatcher made for the
// test accepts the item, and the test reads and clicks its menu through
// com.canonical.dbusmenu as a tray host would, and clicks the icon.

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <chrono>
#include <csignal>
#include <glib/gstdio.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <thread>

#include "webshell/tray.hpp"

namespace {

using namespace std::chrono_literals;

// Runs the main loop until `done` holds or the time is up.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(1ms);
        }
    }
    return true;
}

void spin_for(std::chrono::milliseconds d) {
    spin_until([] { return false; }, d);
}

// A dbus-daemon of the test's own, so that nothing else on a shared bus interferes.
class PrivateBus {
public:
    PrivateBus() {
        gchar* dir = g_dir_make_tmp("webshell-tray-bus-XXXXXX", nullptr);
        if (dir == nullptr) {
            ADD_FAILURE() << "no temporary folder";
            return;
        }
        dir_ = dir;
        g_free(dir);
        address_ = "unix:path=" + dir_ + "/bus";
        std::string listen = "--address=" + address_;
        const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", listen.c_str(), nullptr};
        GError* error = nullptr;
        // The daemon goes when the test does, even when the test crashes.
        auto die_with_parent = [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); };
        if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                           GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL |
                                       G_SPAWN_DO_NOT_REAP_CHILD),
                           die_with_parent, nullptr, &pid_, &error)) {
            ADD_FAILURE() << "dbus-daemon: " << error->message;
            g_error_free(error);
            return;
        }
        std::string socket = dir_ + "/bus";
        auto end = std::chrono::steady_clock::now() + 5s;
        while (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(2ms);
        }
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            g_spawn_close_pid(pid_);
        }
        if (!dir_.empty()) {
            g_remove((dir_ + "/bus").c_str());
            g_rmdir(dir_.c_str());
        }
    }
    const std::string& address() const { return address_; }

private:
    GPid pid_ = 0;
    std::string dir_;
    std::string address_;
};

GDBusConnection* connect(const std::string& address) {
    GError* error = nullptr;
    auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
    if (c == nullptr) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    return c;
}

// An asynchronous call, with the main loop running meanwhile (the item lives in this
// very process and answers from the same loop).
GVariant* call(GDBusConnection* c, const std::string& dest, const std::string& path, const char* iface,
               const char* method, GVariant* params, std::string* error_text = nullptr) {
    struct Pending {
        bool done = false;
        GVariant* reply = nullptr;
        std::string error;
    } p;
    g_dbus_connection_call(
        c, dest.c_str(), path.c_str(), iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            GError* error = nullptr;
            p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
            if (error != nullptr) {
                p->error = error->message;
                g_error_free(error);
            }
            p->done = true;
        },
        &p);
    EXPECT_TRUE(spin_until([&] { return p.done; }));
    if (error_text != nullptr) *error_text = p.error;
    return p.reply;
}

constexpr const char* k_watcher_xml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)";

struct Item {
    std::string bus_name;
    std::string path;
};

// The StatusNotifierWatcher, on a connection of its own; it also claims that a host
// runs, so that items stay on the bus instead of falling back to XEmbed.
class Watcher {
public:
    explicit Watcher(const std::string& address) : conn_(connect(address)) {
        if (conn_ == nullptr) return;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(k_watcher_xml, nullptr);
        static const GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
        g_dbus_connection_register_object(conn_, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        g_dbus_node_info_unref(info);
        GVariant* r = call(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u));
        if (r != nullptr) g_variant_unref(r);
    }
    ~Watcher() {
        if (conn_ != nullptr) {
            g_dbus_connection_close_sync(conn_, nullptr, nullptr);
            g_object_unref(conn_);
        }
    }
    const std::vector<Item>& items() const { return items_; }

private:
    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
        auto* w = static_cast<Watcher*>(self);
        if (std::string_view(method) == "RegisterStatusNotifierItem") {
            const gchar* service = nullptr;
            g_variant_get(params, "(&s)", &service);
            // The service is a bus name or, as the library sends it, an object path.
            Item item{sender, service[0] == '/' ? service : "/StatusNotifierItem"};
            if (service[0] != '/') item.bus_name = service;
            w->items_.push_back(item);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer self) {
        auto* w = static_cast<Watcher*>(self);
        std::string_view n(name);
        if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (n == "ProtocolVersion") return g_variant_new_int32(0);
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
        for (const auto& item : w->items_) g_variant_builder_add(&b, "s", item.path.c_str());
        return g_variant_builder_end(&b);
    }

    GDBusConnection* conn_ = nullptr;
    std::vector<Item> items_;
};

struct Entry {
    std::string label;
    bool enabled = true;
    bool separator = false;
    int id = 0;
    friend bool operator==(const Entry& a, const Entry& b) {
        return a.label == b.label && a.enabled == b.enabled && a.separator == b.separator;
    }
    friend std::ostream& operator<<(std::ostream& o, const Entry& e) {
        return o << (e.separator ? std::string("----") : e.label + (e.enabled ? "" : " (disabled)"));
    }
};

Entry item(std::string label, bool enabled = true) { return {std::move(label), enabled, false, 0}; }
Entry separator() { return {"", true, true, 0}; }

class TrayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus_ = new PrivateBus();
        // Before the toolkit or the library touch the session bus; no accessibility
        // bus either, which the toolkit would otherwise start on it.
        g_setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), TRUE);
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "the tray needs a display (run under xvfb-run)";
        watcher_ = new Watcher(bus_->address());
        host_ = connect(bus_->address());
    }
    static void TearDownTestSuite() {
        if (host_ != nullptr) g_object_unref(host_);
        delete watcher_;
        delete bus_;
    }

    // Creates the icon and waits until the watcher has it.
    std::unique_ptr<webshell::TrayIcon> make(webshell::TrayIconOptions options) {
        std::size_t before = watcher_->items().size();
        auto icon = webshell::TrayIcon::create(std::move(options));
        EXPECT_TRUE(icon) << (icon ? "" : icon.error().full());
        if (!icon) return nullptr;
        EXPECT_TRUE(spin_until([&] { return watcher_->items().size() > before; })) << "never registered";
        if (watcher_->items().size() > before) item_ = watcher_->items().back();
        return std::move(*icon);
    }

    GVariant* property(const char* name) {
        GVariant* r = call(host_, item_.bus_name, item_.path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (r == nullptr) return nullptr;
        GVariant* inner = nullptr;
        g_variant_get(r, "(v)", &inner);
        g_variant_unref(r);
        return inner;
    }
    std::string text_property(const char* name) {
        GVariant* v = property(name);
        if (v == nullptr) return "<missing>";
        std::string s = g_variant_get_string(v, nullptr);
        g_variant_unref(v);
        return s;
    }

    std::vector<Entry> layout() {
        std::string menu = text_property("Menu");
        GVariant* r = call(host_, item_.bus_name, menu, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        std::vector<Entry> out;
        if (r == nullptr) return out;
        guint revision = 0;
        GVariant* root = nullptr;
        g_variant_get(r, "(u@(ia{sv}av))", &revision, &root);
        GVariant* children = g_variant_get_child_value(root, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            Entry e;
            GVariant* props = nullptr;
            g_variant_get(child, "(i@a{sv}av)", &e.id, &props, nullptr);
            const gchar* s = nullptr;
            gboolean b = TRUE;
            bool visible = true;
            if (g_variant_lookup(props, "label", "&s", &s)) e.label = s;
            if (g_variant_lookup(props, "enabled", "b", &b)) e.enabled = b;
            if (g_variant_lookup(props, "visible", "b", &b)) visible = b;
            if (g_variant_lookup(props, "type", "&s", &s)) e.separator = std::string_view(s) == "separator";
            if (visible) out.push_back(e);
            g_variant_unref(props);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        g_variant_unref(r);
        return out;
    }

    // Sends the host's "clicked" event for the entry with this label.
    void click(const std::vector<Entry>& entries, std::string_view label) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.label == label; });
        ASSERT_NE(it, entries.end()) << label;
        GVariant* r = call(host_, item_.bus_name, text_property("Menu"), "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", it->id, "clicked", g_variant_new_int32(0), 0u));
        if (r != nullptr) g_variant_unref(r);
    }

    void icon_call(const char* method) {
        std::string error;
        GVariant* r = call(host_, item_.bus_name, item_.path, "org.kde.StatusNotifierItem", method,
                           g_variant_new("(ii)", 10, 20), &error);
        if (r != nullptr) g_variant_unref(r);
    }

    static inline PrivateBus* bus_ = nullptr;
    static inline Watcher* watcher_ = nullptr;
    static inline GDBusConnection* host_ = nullptr;
    Item item_;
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

TEST_F(TrayTest, PublishesItsMenuAndReportsClicks) {
    std::vector<std::string> clicked;
    auto icon = make({"main", "Fixture Tray", std::nullopt, first_menu(),
                      [&](std::string_view id) { clicked.emplace_back(id); }, nullptr});
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->id(), "main");
    EXPECT_EQ(text_property("Id"), "main");
    EXPECT_EQ(text_property("Title"), "Fixture Tray");
    EXPECT_EQ(text_property("Status"), "Active");

    std::vector<Entry> entries;
    std::vector<Entry> expected{item("Checking status\u2026", false), item("Not signed in", false), separator(),
                                item("Start KVR"), separator(), item("Quit")};
    ASSERT_TRUE(spin_until([&] { return (entries = layout()) == expected; })) << ::testing::PrintToString(entries);

    click(entries, "Start KVR");
    EXPECT_TRUE(spin_until([&] { return !clicked.empty(); }));
    // A disabled entry does nothing, even when a host sends the click.
    click(entries, "Not signed in");
    click(entries, "Quit");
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
    ASSERT_TRUE(spin_until([&] { return (entries = layout()).size() == 6; }));

    webshell::TrayMenu next;
    next.item("daemon_status", "KVR: Running", false).separator().item("stop", "Stop KVR").item("logout", "Log Out", false);
    ASSERT_TRUE(icon->set_menu(next));
    ASSERT_EQ(icon->menu().entries.size(), 4u);
    EXPECT_EQ(std::get<webshell::TrayMenuItem>(icon->menu().entries[2]).text, "Stop KVR");
    std::vector<Entry> expected{item("KVR: Running", false), separator(), item("Stop KVR"), item("Log Out", false)};
    ASSERT_TRUE(spin_until([&] { return (entries = layout()) == expected; })) << ::testing::PrintToString(entries);

    click(entries, "Stop KVR");
    EXPECT_TRUE(spin_until([&] { return !clicked.empty(); }));
    EXPECT_EQ(clicked, (std::vector<std::string>{"stop"}));

    ASSERT_TRUE(icon->set_menu({}));
    EXPECT_TRUE(spin_until([&] { return layout().empty(); }));
}

TEST_F(TrayTest, ReportsClicksOnTheIcon) {
    std::vector<webshell::TrayIconEvent> events;
    auto icon = make({"tray-clicks.1", "Clicks", std::nullopt, first_menu(), nullptr,
                      [&](const webshell::TrayIconEvent& e) { events.push_back(e); }});
    ASSERT_TRUE(icon);
    struct Case {
        const char* method;
        webshell::MouseButton button;
    } cases[] = {
        {"Activate", webshell::MouseButton::left},
        {"SecondaryActivate", webshell::MouseButton::middle},
        {"ContextMenu", webshell::MouseButton::right},
    };
    for (const auto& c : cases) {
        events.clear();
        icon_call(c.method);
        ASSERT_TRUE(spin_until([&] { return !events.empty(); })) << c.method;
        EXPECT_EQ(events[0].kind, webshell::TrayIconEvent::Kind::click);
        EXPECT_EQ(events[0].button, c.button) << c.method;
        EXPECT_EQ(events[0].state, webshell::ButtonState::up);
        EXPECT_EQ(events[0].x, 10);
        EXPECT_EQ(events[0].y, 20);
    }
    // Calls to the item's other methods are no clicks.
    events.clear();
    GVariant* r = call(host_, item_.bus_name, item_.path, "org.kde.StatusNotifierItem", "Scroll",
                       g_variant_new("(is)", 1, "vertical"));
    if (r != nullptr) g_variant_unref(r);
    spin_for(100ms);
    EXPECT_TRUE(events.empty());
}

TEST_F(TrayTest, ShowsTheGivenImage) {
    webshell::TrayImage image{4, 2, {}};
    for (int i = 0; i < 8; ++i) {
        image.rgba.insert(image.rgba.end(), {std::uint8_t(i * 30), 0x5a, std::uint8_t(255 - i), std::uint8_t(i * 36)});
    }
    auto icon = make({"image", "Image", image, first_menu(), nullptr, nullptr});
    ASSERT_TRUE(icon);
    std::string file = text_property("IconThemePath") + "/" + text_property("IconName") + ".png";
    GError* error = nullptr;
    GdkPixbuf* shown = gdk_pixbuf_new_from_file(file.c_str(), &error);
    ASSERT_NE(shown, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(shown), 4);
    EXPECT_EQ(gdk_pixbuf_get_height(shown), 2);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(shown));
    const guint8* px = gdk_pixbuf_read_pixels(shown);
    int stride = gdk_pixbuf_get_rowstride(shown);
    std::vector<std::uint8_t> read;
    for (int y = 0; y < 2; ++y) read.insert(read.end(), px + y * stride, px + y * stride + 16);
    EXPECT_EQ(read, image.rgba);
    g_object_unref(shown);

    // A new image gets a new name, and the old file goes.
    ASSERT_TRUE(icon->set_icon(webshell::TrayImage{1, 1, {1, 2, 3, 4}}));
    EXPECT_TRUE(spin_until([&] { return text_property("IconName") != "image-1"; }));
    EXPECT_FALSE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(icon->set_icon(webshell::TrayImage{2, 2, {1, 2, 3}}));

    std::string dir = text_property("IconThemePath");
    icon.reset();
    EXPECT_FALSE(g_file_test(dir.c_str(), G_FILE_TEST_EXISTS)) << "the icon folder is removed with the icon";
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
