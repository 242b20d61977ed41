// Tray icons as StatusNotifierItems through libayatana-appindicator, which falls back
// to an XEmbed tray icon where no StatusNotifierWatcher runs.
//
// The library reports menu clicks but not clicks on the icon itself, so those are
// observed on their way in: a filter on the session bus sees the host's Activate,
// SecondaryActivate and ContextMenu calls to our item, and in the XEmbed fallback a
// subclass hooks the button releases of the fallback's status icon.

#include "webshell/tray.hpp"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <cctype>

namespace webshell {

struct TrayIcon::Impl {
    std::string id;
    std::string tooltip;
    std::function<void(std::string_view)> on_menu;
    std::function<void(const TrayIconEvent&)> on_icon;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;  // our reference to the menu shown now
    TrayMenu shown;             // what that menu was built from
    GDBusConnection* bus = nullptr;
    guint filter = 0;
    std::string icon_dir;       // private folder for the icon image files
    std::string icon_file;
    int icon_serial = 0;

    ~Impl();
};

namespace {

constexpr const char* k_impl_key = "webshell-tray";
constexpr const char* k_item_key = "webshell-tray-item";

// The indicator's Impl, kept as a weak reference so that late signals find nothing.
std::shared_ptr<TrayIcon::Impl> impl_of(gpointer object) {
    auto* weak = static_cast<std::weak_ptr<TrayIcon::Impl>*>(g_object_get_data(G_OBJECT(object), k_impl_key));
    return weak ? weak->lock() : nullptr;
}

void delete_weak(gpointer p) { delete static_cast<std::weak_ptr<TrayIcon::Impl>*>(p); }

void deliver_icon_event(const std::shared_ptr<TrayIcon::Impl>& impl, const TrayIconEvent& event) {
    if (impl && impl->on_icon) {
        auto handler = impl->on_icon;  // the handler may remove the icon
        handler(event);
    }
}

// ---- the XEmbed fallback ----

struct WebshellIndicator {
    AppIndicator parent;
};
struct WebshellIndicatorClass {
    AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(WebshellIndicator, webshell_indicator, APP_INDICATOR_TYPE)

gboolean on_status_icon_release(GtkStatusIcon*, GdkEventButton* event, gpointer indicator) {
    TrayIconEvent e;
    e.button = event->button == 1 ? MouseButton::left : event->button == 3 ? MouseButton::right : MouseButton::middle;
    e.state = ButtonState::up;
    e.x = static_cast<int>(event->x_root);
    e.y = static_cast<int>(event->y_root);
    deliver_icon_event(impl_of(indicator), e);
    return FALSE;  // the library still opens the menu
}

GtkStatusIcon* fallback(AppIndicator* self) {
    auto* parent = APP_INDICATOR_CLASS(webshell_indicator_parent_class);
    GtkStatusIcon* icon = parent->fallback ? parent->fallback(self) : nullptr;
    if (icon != nullptr) {
        g_signal_connect(icon, "button-release-event", G_CALLBACK(on_status_icon_release), self);
    }
    return icon;
}

void webshell_indicator_class_init(WebshellIndicatorClass* klass) {
    APP_INDICATOR_CLASS(klass)->fallback = fallback;
}

void webshell_indicator_init(WebshellIndicator*) {}

// ---- the StatusNotifierItem side ----

struct FilterData {
    std::string path;  // our item's object path on the bus
    std::weak_ptr<TrayIcon::Impl> impl;
};

struct PostedEvent {
    std::weak_ptr<TrayIcon::Impl> impl;
    TrayIconEvent event;
};

gboolean run_posted_event(gpointer p) {
    auto* posted = static_cast<PostedEvent*>(p);
    deliver_icon_event(posted->impl.lock(), posted->event);
    return G_SOURCE_REMOVE;
}

// Runs on the bus's worker thread: only reads the message and posts to the main loop.
GDBusMessage* watch_item_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto* f = static_cast<FilterData*>(data);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        return message;
    }
    const char* iface = g_dbus_message_get_interface(message);
    const char* path = g_dbus_message_get_path(message);
    const char* member = g_dbus_message_get_member(message);
    if (iface == nullptr || path == nullptr || member == nullptr ||
        std::string_view(iface) != "org.kde.StatusNotifierItem" || f->path != path) {
        return message;
    }
    std::string_view m(member);
    MouseButton button;
    if (m == "Activate") {
        button = MouseButton::left;
    } else if (m == "SecondaryActivate" || m == "XAyatanaSecondaryActivate") {
        button = MouseButton::middle;
    } else if (m == "ContextMenu") {
        button = MouseButton::right;
    } else {
        return message;
    }
    auto* posted = new PostedEvent{f->impl, {TrayIconEvent::Kind::click, button, ButtonState::up, 0, 0}};
    GVariant* body = g_dbus_message_get_body(message);
    if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(ii)"))) {
        g_variant_get(body, "(ii)", &posted->event.x, &posted->event.y);
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_event, posted,
                    [](gpointer p) { delete static_cast<PostedEvent*>(p); });
    return message;
}

// The library names its object after the id with every character other than a
// letter, digit or "_" replaced by "_".
std::string item_path(std::string_view id) {
    std::string clean(id);
    std::replace_if(clean.begin(), clean.end(), [](unsigned char c) { return !std::isalnum(c) && c != '_'; }, '_');
    return "/org/ayatana/NotificationItem/" + clean;
}

void on_item_activate(GtkMenuItem* item, gpointer) {
    // A host may send a click for an entry that it shows disabled.
    if (!gtk_widget_is_sensitive(GTK_WIDGET(item))) {
        return;
    }
    auto impl = impl_of(item);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), k_item_key));
    if (impl && impl->on_menu && id != nullptr) {
        auto handler = impl->on_menu;  // the handler may remove the icon
        std::string copy(id);
        handler(copy);
    }
}

orv::Result<GtkWidget*> build_menu(const TrayMenu& menu, const std::shared_ptr<TrayIcon::Impl>& impl) {
    GtkWidget* shell = gtk_menu_new();
    if (shell == nullptr) {
        return orv::fail("Unable to create the tray menu");
    }
    g_object_ref_sink(shell);
    for (const auto& entry : menu.entries) {
        GtkWidget* widget = nullptr;
        if (const auto* item = std::get_if<TrayMenuItem>(&entry)) {
            widget = gtk_menu_item_new_with_label(item->text.c_str());
            if (widget == nullptr) {
                gtk_widget_destroy(shell);
                g_object_unref(shell);
                return orv::fail("Unable to create the tray menu item " + item->id);
            }
            gtk_widget_set_sensitive(widget, item->enabled);
            g_object_set_data_full(G_OBJECT(widget), k_item_key, g_strdup(item->id.c_str()), g_free);
            g_object_set_data_full(G_OBJECT(widget), k_impl_key, new std::weak_ptr<TrayIcon::Impl>(impl), delete_weak);
            g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), nullptr);
        } else {
            widget = gtk_separator_menu_item_new();
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
        gtk_widget_show(widget);
    }
    return shell;
}

void drop_menu(GtkWidget* menu) {
    if (menu != nullptr) {
        gtk_widget_destroy(menu);
        g_object_unref(menu);
    }
}

std::string sanitized(std::string_view id) {
    std::string out(id);
    std::replace_if(out.begin(), out.end(), [](unsigned char c) { return !std::isalnum(c) && c != '-' && c != '_'; }, '_');
    return out;
}

}  // namespace

TrayIcon::Impl::~Impl() {
    if (filter != 0) {
        g_dbus_connection_remove_filter(bus, filter);
    }
    if (bus != nullptr) {
        g_object_unref(bus);
    }
    if (indicator != nullptr) {
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_set_data(G_OBJECT(indicator), k_impl_key, nullptr);
        g_object_unref(indicator);
    }
    drop_menu(menu);
    if (!icon_file.empty()) {
        g_remove(icon_file.c_str());
    }
    if (!icon_dir.empty()) {
        g_rmdir(icon_dir.c_str());
    }
}

TrayIcon::TrayIcon(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
TrayIcon::~TrayIcon() = default;

const std::string& TrayIcon::id() const { return impl_->id; }
const std::string& TrayIcon::tooltip() const { return impl_->tooltip; }
const TrayMenu& TrayIcon::menu() const { return impl_->shown; }

orv::Result<std::unique_ptr<TrayIcon>> TrayIcon::create(TrayIconOptions options) {
    if (options.id.empty()) {
        return orv::fail("A tray icon needs an id");
    }
    if (gdk_display_get_default() == nullptr) {
        return orv::fail("Unable to create the tray icon " + options.id + ": no display");
    }
    auto impl = std::make_shared<Impl>();
    impl->id = options.id;
    impl->tooltip = options.tooltip;
    impl->on_menu = std::move(options.on_menu);
    impl->on_icon = std::move(options.on_icon);

    GError* error = nullptr;
    impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (impl->bus == nullptr) {
        // Without a session bus the library goes straight to the XEmbed fallback.
        g_clear_error(&error);
    } else {
        impl->filter = g_dbus_connection_add_filter(impl->bus, watch_item_calls,
                                                    new FilterData{item_path(impl->id), impl},
                                                    [](gpointer p) { delete static_cast<FilterData*>(p); });
    }

    impl->indicator = APP_INDICATOR(g_object_new(webshell_indicator_get_type(), "id", impl->id.c_str(),
                                                 "category", "ApplicationStatus", "icon-name", "", nullptr));
    if (impl->indicator == nullptr) {
        return orv::fail("Unable to create the tray icon " + impl->id);
    }
    g_object_set_data_full(G_OBJECT(impl->indicator), k_impl_key, new std::weak_ptr<Impl>(impl), delete_weak);
    app_indicator_set_title(impl->indicator, impl->tooltip.c_str());

    std::unique_ptr<TrayIcon> icon(new TrayIcon(impl));
    if (auto r = icon->set_menu(std::move(options.menu)); !r) {
        return orv::fail(r.error());
    }
    if (auto r = icon->set_icon(std::move(options.icon)); !r) {
        return orv::fail(r.error());
    }
    app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return icon;
}

orv::Result<void> TrayIcon::set_menu(TrayMenu menu) {
    auto built = build_menu(menu, impl_);
    if (!built) {
        return orv::fail(built.error());
    }
    app_indicator_set_menu(impl_->indicator, GTK_MENU(*built));
    drop_menu(impl_->menu);
    impl_->menu = *built;
    impl_->shown = std::move(menu);
    return {};
}

orv::Result<void> TrayIcon::set_icon(std::optional<TrayImage> image) {
    if (!image) {
        app_indicator_set_icon_full(impl_->indicator, "", impl_->tooltip.c_str());
        return {};
    }
    if (image->width < 1 || image->height < 1 ||
        image->rgba.size() != std::size_t(image->width) * std::size_t(image->height) * 4) {
        return orv::fail("Unable to set the tray icon's image: its size does not match its pixels");
    }
    if (impl_->icon_dir.empty()) {
        GError* error = nullptr;
        gchar* dir = g_dir_make_tmp("webshell-tray-XXXXXX", &error);
        if (dir == nullptr) {
            std::string message = error->message;
            g_error_free(error);
            return orv::fail("Unable to set the tray icon's image: " + message);
        }
        impl_->icon_dir = dir;
        g_free(dir);
    }
    // The host reads the image from a file named in the icon theme path; a new name
    // for every image keeps hosts from showing a cached one.
    std::string name = sanitized(impl_->id) + "-" + std::to_string(++impl_->icon_serial);
    std::string file = impl_->icon_dir + "/" + name + ".png";
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image->width,
                                                 image->height, image->width * 4, nullptr, nullptr);
    GError* error = nullptr;
    gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string message = error->message;
        g_error_free(error);
        return orv::fail("Unable to write the tray icon's image " + file + ": " + message);
    }
    app_indicator_set_icon_theme_path(impl_->indicator, impl_->icon_dir.c_str());
    app_indicator_set_icon_full(impl_->indicator, name.c_str(), impl_->tooltip.c_str());
    if (!impl_->icon_file.empty()) {
        g_remove(impl_->icon_file.c_str());
    }
    impl_->icon_file = file;
    return {};
}

void TrayIcon::set_tooltip(std::string tooltip) {
    impl_->tooltip = std::move(tooltip);
    app_indicator_set_title(impl_->indicator, impl_->tooltip.c_str());
}

orv::Result<TrayIcon*> TrayIcons::add(TrayIconOptions options) {
    if (icons_.contains(options.id)) {
        return orv::fail("A tray icon with the id " + options.id + " exists already");
    }
    std::string id = options.id;
    auto icon = TrayIcon::create(std::move(options));
    if (!icon) {
        return orv::fail(icon.error());
    }
    TrayIcon* raw = icon->get();
    icons_.emplace(std::move(id), std::move(*icon));
    return raw;
}

TrayIcon* TrayIcons::find(std::string_view id) const {
    auto it = icons_.find(id);
    return it == icons_.end() ? nullptr : it->second.get();
}

bool TrayIcons::remove(std::string_view id) {
    auto it = icons_.find(id);
    if (it == icons_.end()) {
        return false;
    }
    icons_.erase(it);
    return true;
}

}  // namespace webshell
