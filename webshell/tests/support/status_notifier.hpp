#pragma once
// A tray host for tests, over a real session bus: a dbus-daemon of the test's own, a small
// StatusNotifierWatcher that accepts items, and calls on an item as a host makes them
// (its properties, its menu through com.canonical.dbusmenu, clicks on the icon).
// Header-only; every call runs the default main context while it waits, so an item in
// the test's own process answers too.

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace webshell::testing::sni {

using namespace std::chrono_literals;

// Runs the default main context until `done` holds or the time is up.
inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    }
    return true;
}

inline void spin_for(std::chrono::milliseconds d) {
    spin_until([] { return false; }, d);
}

// A dbus-daemon of the test's own, so that nothing else on a shared bus interferes. Its
// socket lives in a folder made under `parent`.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string pattern = (parent / "tray-test-bus-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no temporary folder in " << parent;
            return;
        }
        dir_ = pattern;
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
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    const std::string& address() const { return address_; }

private:
    GPid pid_ = 0;
    std::string dir_;
    std::string address_;
};

inline GDBusConnection* connect(const std::string& address) {
    GError* error = nullptr;
    auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
    if (c == nullptr) {
        ADD_FAILURE() << address << ": " << error->message;
        g_error_free(error);
    }
    return c;
}

// An asynchronous call, with the main loop running meanwhile. The reply, or null with
// the error's text in `error_text`.
inline GVariant* call(GDBusConnection* c, const std::string& dest, const std::string& path, const char* iface,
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
    EXPECT_TRUE(spin_until([&] { return p.done; }, 5000ms)) << method;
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
// runs, so that items stay on the bus instead of falling back to XEmbed. Its name goes
// with the object.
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
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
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

// One entry of an item's menu as a host reads it.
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

// A ToolTip value "(sa(iiay)ss)" as "icon name|count of images|title|description";
// takes the reference.
inline std::string tooltip_text(GVariant* v) {
    if (v == nullptr) return "<missing>";
    std::string out = "<not a tooltip: " + std::string(g_variant_get_type_string(v)) + ">";
    if (g_variant_is_of_type(v, G_VARIANT_TYPE("(sa(iiay)ss)"))) {
        const gchar* icon_name = nullptr;
        GVariant* images = nullptr;
        const gchar* title = nullptr;
        const gchar* description = nullptr;
        g_variant_get(v, "(&s@a(iiay)&s&s)", &icon_name, &images, &title, &description);
        out = std::string(icon_name) + "|" + std::to_string(g_variant_n_children(images)) + "|" + title + "|" +
              description;
        g_variant_unref(images);
    }
    g_variant_unref(v);
    return out;
}

// A host's view of one item, on a connection of its own.
class Host {
public:
    explicit Host(const std::string& address) : conn_(connect(address)) {}
    ~Host() {
        if (conn_ != nullptr) g_object_unref(conn_);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    GDBusConnection* connection() const { return conn_; }
    Item item;

    // A property of the item; null when the item has none.
    GVariant* property(const char* name, std::string* error = nullptr) {
        GVariant* r = call(conn_, item.bus_name, item.path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), error);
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
    // The item's ToolTip as tooltip_text gives it, or the bus's error.
    std::string tooltip() {
        std::string error;
        GVariant* v = property("ToolTip", &error);
        return v != nullptr ? tooltip_text(v) : "<missing: " + error + ">";
    }
    // All properties of the item, as GetAll gives them ("a{sv}").
    GVariant* all_properties() {
        GVariant* r = call(conn_, item.bus_name, item.path, "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", "org.kde.StatusNotifierItem"));
        if (r == nullptr) return nullptr;
        GVariant* all = g_variant_get_child_value(r, 0);
        g_variant_unref(r);
        return all;
    }

    std::vector<Entry> layout() {
        std::string menu = text_property("Menu");
        GVariant* r = call(conn_, item.bus_name, menu, "com.canonical.dbusmenu", "GetLayout",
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
        GVariant* r = call(conn_, item.bus_name, text_property("Menu"), "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", it->id, "clicked", g_variant_new_int32(0), 0u));
        if (r != nullptr) g_variant_unref(r);
    }

    // A click on the icon ("Activate", "SecondaryActivate", "ContextMenu") at (10, 20):
    // empty when it was answered, else the error's text.
    std::string icon_call(const char* method) {
        std::string error;
        GVariant* r = call(conn_, item.bus_name, item.path, "org.kde.StatusNotifierItem", method,
                           g_variant_new("(ii)", 10, 20), &error);
        if (r == nullptr) return "error: " + error;
        g_variant_unref(r);
        return {};
    }

private:
    GDBusConnection* conn_ = nullptr;
};

}  // namespace webshell::testing::sni
