// Tray icons as StatusNotifierItems through libayatana-appindicator, which falls back
// to an XEmbed tray icon where no StatusNotifierWatcher runs.
//
// The library knows icons only by name and theme folder, which would need an image file.
// So the item's name stays empty and the image goes out as pixels: a filter on the
// session bus answers the item's IconPixmap property and adds it to GetAll answers, and
// the fallback's status icon is given the pixels directly. The library has no ToolTip
// property either (only a Title); the same filter answers it. Without a theme folder the
// library's fallback also stays clear of its search-path loop, which reads past the end
// of GTK's path list whenever the folder is not in it yet.
//
// The library reports menu clicks but not clicks on the icon itself, so those are
// observed on their way in: the same filter sees the host's Activate (which it answers,
// the library has no such method), SecondaryActivate and ContextMenu calls to our item,
// and in the XEmbed fallback a subclass hooks the button releases of the status icon.

#include "webshell/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace webshell {

namespace {

constexpr const char* k_impl_key = "webshell-tray";
constexpr const char* k_item_key = "webshell-tray-item";
constexpr const char* k_item_iface = "org.kde.StatusNotifierItem";
constexpr const char* k_properties_iface = "org.freedesktop.DBus.Properties";
constexpr const char* k_pixmap = "IconPixmap";
constexpr const char* k_tooltip = "ToolTip";
// The item's properties that the filter answers in place of the library.
constexpr const char* k_answered[] = {k_pixmap, k_tooltip};

// What the bus filter needs, shared between the main thread and the bus's worker thread.
struct ItemOnBus {
    ItemOnBus(std::string p, std::weak_ptr<TrayIcon::Impl> i) : path(std::move(p)), impl(std::move(i)) {}
    ~ItemOnBus() {
        for (GVariant* v : values)
            if (v != nullptr) g_variant_unref(v);
    }

    const std::string path;  // our item's object path on the bus
    const std::weak_ptr<TrayIcon::Impl> impl;

    std::mutex mutex;
    // By k_answered: IconPixmap "a(iiay)" (an empty list without an image), ToolTip
    // "(sa(iiay)ss)".
    GVariant* values[std::size(k_answered)] = {};
    // GetAll calls on our item whose answers still have to get our properties: caller, serial.
    std::vector<std::pair<std::string, guint32>> pending;

    static std::size_t index_of(std::string_view name) {
        return std::find(std::begin(k_answered), std::end(k_answered), name) - std::begin(k_answered);
    }
    // A reference to the value of one of k_answered; null for any other name.
    GVariant* property_ref(std::string_view name) {
        const std::size_t i = index_of(name);
        if (i == std::size(k_answered)) return nullptr;
        std::lock_guard lock(mutex);
        return g_variant_ref(values[i]);
    }
    // `name`: one of k_answered.
    void set(std::string_view name, GVariant* value) {
        const std::size_t i = index_of(name);
        g_return_if_fail(i < std::size(k_answered));
        g_variant_ref_sink(value);
        std::lock_guard lock(mutex);
        std::swap(values[i], value);
        if (value != nullptr) g_variant_unref(value);
    }
};

}  // namespace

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
    std::shared_ptr<ItemOnBus> item;
    GdkPixbuf* pixbuf = nullptr;               // the image, for the XEmbed fallback
    GtkStatusIcon* status_icon = nullptr;      // the fallback's icon while it is up

    ~Impl();
};

namespace {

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

// The SNI form of an image: width, height and ARGB32 in network byte order.
GVariant* pixmap_of(const std::optional<TrayImage>& image) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (image) {
        std::vector<std::uint8_t> argb(image->rgba.size());
        for (std::size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
            argb[i] = image->rgba[i + 3];
            argb[i + 1] = image->rgba[i];
            argb[i + 2] = image->rgba[i + 1];
            argb[i + 3] = image->rgba[i + 2];
        }
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&list, "(ii@ay)", image->width, image->height, bytes);
    }
    return g_variant_builder_end(&list);
}

// The SNI tooltip: no icon of its own, the text as its title, no description.
GVariant* tooltip_of(const std::string& text) {
    return g_variant_new("(s@a(iiay)ss)", "", pixmap_of(std::nullopt), text.c_str(), "");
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

// GtkStatusIcon is deprecated, but it is what the library's fallback hands us.
void set_status_image(GtkStatusIcon* icon, GdkPixbuf* pixbuf) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (pixbuf != nullptr) {
        gtk_status_icon_set_from_pixbuf(icon, pixbuf);
    } else {
        gtk_status_icon_set_from_icon_name(icon, "");
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void set_status_tooltip(GtkStatusIcon* icon, const std::string& text) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_tooltip_text(icon, text.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void show_image(TrayIcon::Impl& impl) {
    if (impl.status_icon != nullptr && impl.pixbuf != nullptr) {
        set_status_image(impl.status_icon, impl.pixbuf);
    }
}

// The library sets the status icon from the (empty) icon name on every change of icon
// or status; these run after it and put the image back.
void reshow_image(AppIndicator* self, gpointer) {
    if (auto impl = impl_of(self)) show_image(*impl);
}
void reshow_image_on_status(AppIndicator* self, const gchar*, gpointer) {
    if (auto impl = impl_of(self)) show_image(*impl);
}

GtkStatusIcon* fallback(AppIndicator* self) {
    auto* parent = APP_INDICATOR_CLASS(webshell_indicator_parent_class);
    GtkStatusIcon* icon = parent->fallback ? parent->fallback(self) : nullptr;
    if (icon == nullptr) {
        return nullptr;
    }
    g_signal_connect(icon, "button-release-event", G_CALLBACK(on_status_icon_release), self);
    g_signal_connect(self, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(reshow_image), nullptr);
    g_signal_connect(self, APP_INDICATOR_SIGNAL_NEW_ATTENTION_ICON, G_CALLBACK(reshow_image), nullptr);
    g_signal_connect(self, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(reshow_image_on_status), nullptr);
    if (auto impl = impl_of(self)) {
        impl->status_icon = icon;
        show_image(*impl);
        set_status_tooltip(icon, impl->tooltip);
    }
    return icon;
}

void unfallback(AppIndicator* self, GtkStatusIcon* icon) {
    g_signal_handlers_disconnect_by_func(self, reinterpret_cast<gpointer>(reshow_image), nullptr);
    g_signal_handlers_disconnect_by_func(self, reinterpret_cast<gpointer>(reshow_image_on_status), nullptr);
    if (auto impl = impl_of(self); impl && impl->status_icon == icon) {
        impl->status_icon = nullptr;
    }
    auto* parent = APP_INDICATOR_CLASS(webshell_indicator_parent_class);
    if (parent->unfallback) {
        parent->unfallback(self, icon);
    }
}

void webshell_indicator_class_init(WebshellIndicatorClass* klass) {
    APP_INDICATOR_CLASS(klass)->fallback = fallback;
    APP_INDICATOR_CLASS(klass)->unfallback = unfallback;
}

void webshell_indicator_init(WebshellIndicator*) {}

// ---- the StatusNotifierItem side ----

struct PostedEvent {
    std::weak_ptr<TrayIcon::Impl> impl;
    TrayIconEvent event;
};

gboolean run_posted_event(gpointer p) {
    auto* posted = static_cast<PostedEvent*>(p);
    deliver_icon_event(posted->impl.lock(), posted->event);
    return G_SOURCE_REMOVE;
}

bool is(const char* value, std::string_view wanted) { return value != nullptr && wanted == value; }

// Answers a call from the filter; the call itself is then dropped.
GDBusMessage* answer(GDBusConnection* bus, GDBusMessage* call, GVariant* body) {
    if ((g_dbus_message_get_flags(call) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) == 0) {
        GDBusMessage* reply = g_dbus_message_new_method_reply(call);
        if (body != nullptr) g_dbus_message_set_body(reply, body);
        g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
    } else if (body != nullptr) {
        g_variant_unref(g_variant_ref_sink(body));
    }
    g_object_unref(call);
    return nullptr;
}

// A GetAll answer on its way out gets our properties added.
GDBusMessage* add_properties(ItemOnBus& item, GDBusMessage* message) {
    const char* to = g_dbus_message_get_destination(message);
    guint32 serial = g_dbus_message_get_reply_serial(message);
    bool ours = false;
    {
        std::lock_guard lock(item.mutex);
        auto it = std::find_if(item.pending.begin(), item.pending.end(),
                               [&](const auto& p) { return p.second == serial && is(to, p.first); });
        if (it != item.pending.end()) {
            item.pending.erase(it);
            ours = true;
        }
    }
    GVariant* body = g_dbus_message_get_body(message);
    if (!ours || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_RETURN || body == nullptr ||
        !g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})"))) {
        return message;
    }
    GDBusMessage* copy = g_dbus_message_copy(message, nullptr);
    if (copy == nullptr) {
        return message;
    }
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    GVariant* props = g_variant_get_child_value(body, 0);
    GVariantIter iter;
    g_variant_iter_init(&iter, props);
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
        if (ItemOnBus::index_of(name) == std::size(k_answered)) g_variant_builder_add(&all, "{sv}", name, value);
        g_variant_unref(value);
    }
    g_variant_unref(props);
    for (const char* answered : k_answered) {
        GVariant* v = item.property_ref(answered);
        g_variant_builder_add(&all, "{sv}", answered, v);
        g_variant_unref(v);
    }
    g_dbus_message_set_body(copy, g_variant_new("(a{sv})", &all));
    g_object_unref(message);
    return copy;
}

// Runs on the bus's worker thread: answers what the library cannot and posts clicks to
// the main loop; touches nothing of the icon but the shared ItemOnBus.
GDBusMessage* watch_item_calls(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto& item = **static_cast<std::shared_ptr<ItemOnBus>*>(data);
    if (!incoming) {
        auto type = g_dbus_message_get_message_type(message);
        if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) {
            return add_properties(item, message);
        }
        return message;
    }
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        !is(g_dbus_message_get_path(message), item.path)) {
        return message;
    }
    const char* iface = g_dbus_message_get_interface(message);
    std::string_view member = g_dbus_message_get_member(message) ? g_dbus_message_get_member(message) : "";
    GVariant* body = g_dbus_message_get_body(message);

    if (is(iface, k_properties_iface)) {
        const gchar* of = nullptr;
        const gchar* name = nullptr;
        if (member == "Get" && body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) {
            g_variant_get(body, "(&s&s)", &of, &name);
            GVariant* ours = is(of, k_item_iface) ? item.property_ref(name) : nullptr;
            if (ours != nullptr) {
                GVariant* reply = g_variant_new("(v)", ours);
                g_variant_unref(ours);
                return answer(bus, message, reply);
            }
        } else if (member == "GetAll" && body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
            g_variant_get(body, "(&s)", &of);
            const char* sender = g_dbus_message_get_sender(message);
            if (is(of, k_item_iface) && sender != nullptr &&
                (g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) == 0) {
                std::lock_guard lock(item.mutex);
                item.pending.emplace_back(sender, g_dbus_message_get_serial(message));
            }
        }
        return message;
    }
    if (!is(iface, k_item_iface)) {
        return message;
    }
    MouseButton button;
    if (member == "Activate") {
        button = MouseButton::left;
    } else if (member == "SecondaryActivate" || member == "XAyatanaSecondaryActivate") {
        button = MouseButton::middle;
    } else if (member == "ContextMenu") {
        button = MouseButton::right;
    } else {
        return message;
    }
    auto* posted = new PostedEvent{item.impl, {TrayIconEvent::Kind::click, button, ButtonState::up, 0, 0}};
    if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(ii)"))) {
        g_variant_get(body, "(ii)", &posted->event.x, &posted->event.y);
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_event, posted,
                    [](gpointer p) { delete static_cast<PostedEvent*>(p); });
    // The library has no Activate of its own and would answer it with an error.
    if (button == MouseButton::left) {
        return answer(bus, message, nullptr);
    }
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
    if (pixbuf != nullptr) {
        g_object_unref(pixbuf);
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
    impl->item = std::make_shared<ItemOnBus>(item_path(impl->id), impl);
    impl->item->set(k_pixmap, pixmap_of(std::nullopt));
    impl->item->set(k_tooltip, tooltip_of(impl->tooltip));

    GError* error = nullptr;
    impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (impl->bus == nullptr) {
        // Without a session bus the library goes straight to the XEmbed fallback.
        g_clear_error(&error);
    } else {
        impl->filter = g_dbus_connection_add_filter(impl->bus, watch_item_calls,
                                                    new std::shared_ptr<ItemOnBus>(impl->item), [](gpointer p) {
                                                        delete static_cast<std::shared_ptr<ItemOnBus>*>(p);
                                                    });
    }

    // No icon name and no theme folder: the image goes out as pixels.
    impl->indicator = APP_INDICATOR(g_object_new(webshell_indicator_get_type(), "id", impl->id.c_str(),
                                                 "category", "ApplicationStatus", "icon-name", "", nullptr));
    if (impl->indicator == nullptr) {
        return orv::fail("Unable to create the tray icon " + impl->id);
    }
    g_object_set_data_full(G_OBJECT(impl->indicator), k_impl_key, new std::weak_ptr<Impl>(impl), delete_weak);
    app_indicator_set_title(impl->indicator, impl->tooltip.c_str());
    app_indicator_set_icon_full(impl->indicator, "", impl->tooltip.c_str());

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
    if (image && (image->width < 1 || image->height < 1 ||
                  image->rgba.size() != std::size_t(image->width) * std::size_t(image->height) * 4)) {
        return orv::fail("Unable to set the tray icon's image: its size does not match its pixels");
    }
    GdkPixbuf* pixbuf = nullptr;
    if (image) {
        GBytes* bytes = g_bytes_new(image->rgba.data(), image->rgba.size());
        pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image->width, image->height,
                                           image->width * 4);
        g_bytes_unref(bytes);
    }
    if (impl_->pixbuf != nullptr) {
        g_object_unref(impl_->pixbuf);
    }
    impl_->pixbuf = pixbuf;
    impl_->item->set(k_pixmap, pixmap_of(image));
    if (impl_->status_icon != nullptr) {
        set_status_image(impl_->status_icon, pixbuf);
    }
    if (impl_->bus != nullptr) {
        // Hosts read the icon again on this signal; before the item is on the bus nobody listens.
        g_dbus_connection_emit_signal(impl_->bus, nullptr, impl_->item->path.c_str(), k_item_iface, "NewIcon",
                                      nullptr, nullptr);
    }
    return {};
}

void TrayIcon::set_tooltip(std::string tooltip) {
    impl_->tooltip = std::move(tooltip);
    app_indicator_set_title(impl_->indicator, impl_->tooltip.c_str());
    impl_->item->set(k_tooltip, tooltip_of(impl_->tooltip));
    if (impl_->status_icon != nullptr) {
        set_status_tooltip(impl_->status_icon, impl_->tooltip);
    }
    if (impl_->bus != nullptr) {
        g_dbus_connection_emit_signal(impl_->bus, nullptr, impl_->item->path.c_str(), k_item_iface, "NewToolTip",
                                      nullptr, nullptr);
    }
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
