// Windows and their web views, the application's origin, and web-view automation.

#include <cstdio>
#include <cstring>

#include "asset_protocol.hpp"
#include "core.hpp"
#include "csp.hpp"
#include "page_api.hpp"
#include "webshell/gtk.hpp"

namespace webshell {

namespace detail {

namespace {

// `data` is the application's context: constant data that outlives every web view.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    // WebKit hands back the pointer that make_web_context registered. The const_cast there is only
    // needed to pass through gpointer, and here the context becomes const again.
    const auto& context = *static_cast<const Context*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Only the one host of the application's origin has content.
    std::string_view prefix = app_origin;
    std::string_view address = uri ? uri : "";
    bool ours = address.starts_with(prefix) &&
                (address.size() == prefix.size() || std::strchr("/?#", address[prefix.size()]) != nullptr);
    AssetResponse response;
    if (ours) {
        // Both nonces are made anew for each request, so no two responses share them by way of
        // this function.
        Nonces nonces{make_nonce(), make_nonce()};
        response = serve_asset(context, address.substr(prefix.size()), nonces);
    } else {
        response = {404, "text/plain", "not found", {}};
    }
    auto size = static_cast<gssize>(response.body.size());
    // g_bytes_new copies the body. That matters because WebKit may still be reading the stream
    // after this function has returned and `response` is gone.
    auto* bytes = g_bytes_new(response.body.data(), response.body.size());
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    // From here on each object holds its own reference to the one below it: the stream to the
    // bytes, the reply to the stream. The local references can therefore be dropped as soon as
    // each is handed on.
    g_bytes_unref(bytes);
    auto* reply = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(reply, response.mime.c_str());
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", response.mime.c_str());
    // The policy header is sent only when there is one; the 404 reply above has an empty policy
    // and goes out without it.
    if (!response.policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", response.policy.c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
}

#ifdef WEBSHELL_ALLOW_AUTOMATION
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
    auto* core = static_cast<Core*>(data);
    // The driver takes over the first configured window: its web view is replaced by
    // one under automation, on the same page.
    for (const auto& config : core->context->config.windows) {
        // Configured windows are tried in configuration order, and those that do not exist at the
        // moment are skipped. When none exists the session gets null instead of a view.
        WindowImpl* w = core->find_window(config.label);
        if (!w) continue;
        WebKitWebView* view = core->make_view(*w, true);
        // This shows the window even if its configuration says it starts hidden, and it also shows
        // the newly added view.
        gtk_widget_show_all(GTK_WIDGET(w->window));
        return view;
    }
    return nullptr;
}

// Runs when a driver opens a session on the persistent web context. It describes the application
// to the session, then waits for the session to ask for a view, which automation_view supplies.
void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* core = static_cast<Core*>(data);
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(core->context->config.product_name).c_str());
    const auto& v = core->context->package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), core);
}
#endif

// ---- window signals ----

WindowImpl* window_of(Core* core, GtkWidget* widget) {
    // A linear search by widget pointer. It gives null once window_destroyed has taken the entry
    // out of the map, so the signal handlers have to check the result.
    for (auto& [label, w] : core->windows)
        if (GTK_WIDGET(w->window) == widget) return w.get();
    return nullptr;
}

// The user's close through the window manager. FALSE lets GTK go on to destroy the window, which
// then reaches on_destroy; TRUE stops it there and the window stays open. Closes asked for by code
// go through Core::request_close instead, which puts the same question to the hooks.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* core = static_cast<Core*>(data);
    WindowImpl* w = window_of(core, widget);
    if (!w) return FALSE;
    WindowEvent event(WindowEventKind::close_requested);
    core->window_event(*w, event);
    return event.close_prevented() ? TRUE : FALSE;
}

void on_destroy(GtkWidget* widget, gpointer data) {
    static_cast<Core*>(data)->window_destroyed(GTK_WINDOW(widget));
}

// Keeps the flags in step with what the window manager reports. Window::is_minimized answers from
// this copy and does not ask GTK.
gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    if (WindowImpl* w = window_of(static_cast<Core*>(data), widget)) {
        w->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        w->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        w->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    }
    return FALSE;
}

// Connected to both focus-in and focus-out; event->in tells them apart. The flag is updated before
// the hooks run, so they see the new state. FALSE lets GTK's own focus handling continue.
gboolean on_focus(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
    auto* core = static_cast<Core*>(data);
    if (WindowImpl* w = window_of(core, widget)) {
        w->focused = event->in != 0;
        WindowEvent e(event->in ? WindowEventKind::focused : WindowEventKind::unfocused);
        core->window_event(*w, e);
    }
    return FALSE;
}

// The event carries only its kind, not the new dimensions; a hook that needs them asks the window
// through inner_size or outer_size.
void on_size(GtkWidget* widget, GdkRectangle*, gpointer data) {
    auto* core = static_cast<Core*>(data);
    if (WindowImpl* w = window_of(core, widget)) {
        WindowEvent e(WindowEventKind::resized);
        core->window_event(*w, e);
    }
}

// What the window manager may offer for the window; GDK only knows it once realised.
void on_realize(GtkWidget* widget, gpointer data) {
    // Unlike the other window signals, this one is connected with the window's configuration as
    // its data, not the Core.
    const auto* config = static_cast<const WindowConfig*>(data);
    int removed = 0;
    if (!config->maximizable) removed |= GDK_FUNC_MAXIMIZE;
    if (!config->minimizable) removed |= GDK_FUNC_MINIMIZE;
    if (!config->closable) removed |= GDK_FUNC_CLOSE;
    if (!config->resizable) removed |= GDK_FUNC_RESIZE;
    // When GDK_FUNC_ALL is set, GDK reads the other bits as functions to take away. A window that
    // is only not resizable gives GDK_FUNC_ALL | GDK_FUNC_RESIZE, meaning everything except
    // resizing. If nothing is removed, the window manager's defaults stay untouched.
    if (removed != 0)
        gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(GDK_FUNC_ALL | removed));
}

// ---- web-view signals ----

WindowImpl* window_of_view(Core* core, WebKitWebView* view) {
    for (auto& [label, w] : core->windows)
        if (w->view == view) return w.get();
    return nullptr;
}

// Emitted when page script calls window.close(). It goes through request_close, so the hooks can
// refuse it just as they can refuse the user's close.
void on_view_close(WebKitWebView* view, gpointer data) {
    auto* core = static_cast<Core*>(data);
    if (WindowImpl* w = window_of_view(core, view)) core->request_close(*w);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // Committed is the point where the new document replaces the old one, and the listeners
    // belonged to the old one. Clearing them at an earlier load event would be wrong, since the
    // load could still fail and leave the old page in place.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    if (WindowImpl* w = window_of_view(static_cast<Core*>(data), view)) w->listeners.clear();
}

// The same host-boundary rule that serve applies, so that a navigation let through here is one
// that serve recognises as the application's.
bool is_app_address(std::string_view uri) {
    return uri.starts_with(app_origin) &&
           (uri.size() == app_origin.size() || std::strchr("/?#", uri[app_origin.size()]) != nullptr);
}

// The web view shows the application's own content only: other addresses are not
// followed inside it (links to them go to the system's handler through the opener).
gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // FALSE leaves the decision to WebKit's default. Only navigation actions are judged here;
    // new-window and response decisions take that default path.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view address = uri ? uri : "";
    // A missing address becomes an empty string, which matches neither test, so that navigation is
    // ignored too.
    if (is_app_address(address) || address == "about:blank") return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Returning null tells WebKit that no view is made for window.open or for a link that wants a new
// window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The signal names only the content manager, not the view. make_view creates a separate manager
// for each view, so comparing managers identifies the window that sent the message. A view that
// has since been replaced matches no window, and its message is left unhandled.
gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* core = static_cast<Core*>(data);
    for (auto& [label, w] : core->windows) {
        if (w->view && webkit_web_view_get_user_content_manager(w->view) == manager)
            return core->on_message(*w, value, reply) ? TRUE : FALSE;
    }
    return FALSE;
}

std::string page_address(std::string_view url) {
    while (url.starts_with('/')) url.remove_prefix(1);
    return std::string(app_origin) + "/" + std::string(url);
}

// The setting belongs to GTK's default settings object and not to one window, so an explicit theme
// affects all windows and the one created last wins. Theme::system leaves the setting as it is.
void apply_theme(Theme theme) {
    if (theme == Theme::system) return;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", theme == Theme::dark ? TRUE : FALSE,
                 nullptr);
}

}  // namespace

// Builds a context that can load the application's pages. With a data manager it is the persistent
// one; with null it is ephemeral and keeps its website data in memory only. The scheme has to be
// registered per context, so both kinds pass through here.
WebKitWebContext* Core::make_web_context(WebKitWebsiteDataManager* data) {
    WebKitWebContext* ctx = data ? webkit_web_context_new_with_website_data_manager(data) : webkit_web_context_new_ephemeral();
    std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), serve, const_cast<Context*>(context), nullptr);
    auto* security = webkit_web_context_get_security_manager(ctx);
    // Marking the scheme secure makes its pages count as a secure context, and marking it
    // CORS-enabled lets it take part in cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
#ifdef WEBSHELL_ALLOW_AUTOMATION
    // Automation is enabled on the persistent context alone, because WebKit lets only one context
    // have it at a time.
    if (data) {
        webkit_web_context_set_automation_allowed(ctx, TRUE);
        g_signal_connect(ctx, "automation-started", G_CALLBACK(automation_started), this);
    }
#endif
    return ctx;
}

// The ephemeral context is made when the first incognito window needs it and is then reused.
// Incognito windows are thus separate from the normal ones but share cookies and storage with each
// other.
WebKitWebContext* Core::web_context_for(const WindowConfig& config) {
    if (!config.incognito) return web;
    if (!ephemeral) ephemeral = make_web_context(nullptr);
    return ephemeral;
}

// Makes a view with its own content manager, puts it into the window in place of any earlier one,
// and starts the page or leaves it waiting for the filter. The container takes over the new view's
// floating reference, so the returned pointer is borrowed and lasts only as long as the view stays
// in the window.
WebKitWebView* Core::make_view(WindowImpl& w, bool for_automation) {
    const WindowConfig& config = *w.config;
    auto* manager = webkit_user_content_manager_new();
    const char* const allow[] = {"webshell://localhost/*", nullptr};
    // The script runs before any of the page's own, in the top frame only and only on addresses
    // matching the allow list, so embedded frames do not get the page API.
    auto* script = webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    std::string handler(ipc_handler_name);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(), nullptr);
    // Null until filter_settles has stored a filter; a view made before that gets it added there.
    if (ipc_filter) webkit_user_content_manager_add_filter(manager, ipc_filter);
    // The part after "::" limits the signal to this one handler name. The detail:: qualifier is
    // needed because inside a member function the plain name would find Core::on_message.
    g_signal_connect(manager, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(detail::on_message),
                     this);

    // The context, the content manager and the automation flag can only be set while the view is
    // being constructed, hence g_object_new with properties instead of setters afterwards.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_for(config),
                                              "user-content-manager", manager, "is-controlled-by-automation",
                                              for_automation ? TRUE : FALSE, nullptr));
    g_object_unref(manager);
    auto* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, config.javascript);
#ifdef NDEBUG
    constexpr bool devtools_default = false;
#else
    constexpr bool devtools_default = true;
#endif
    // An explicit setting in the configuration wins in either direction; the build type decides
    // only when there is none.
    webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(devtools_default));
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The pages are small forms. Drawn on the CPU, they spare the web process a GL stack,
    // which without a GPU (a virtual machine, a remote session) is Mesa's software
    // renderer: about 70 MB.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (!config.user_agent.empty()) webkit_settings_set_user_agent(settings, std::string(config.user_agent).c_str());
    // Only half of transparency: the window also needs the RGBA visual and app-paintable setting
    // that create_window gives it.
    if (config.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), this);

    // A GTK window holds a single child, so the old view must leave before the new one is added.
    // Removing it drops the container's reference. Listeners registered by the old page are
    // cleared along with it.
    if (w.view) gtk_container_remove(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    w.view = view;
    w.listeners.clear();
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    // Until the filter's outcome is known no page is loaded, since a page started earlier could
    // reach the IPC origin unfiltered. filter_settles then loads it.
    w.page_waits = !filter_settled;
    if (!w.page_waits) webkit_web_view_load_uri(view, page_address(config.url).c_str());
    return view;
}

namespace {

// Content-blocker rules that refuse any load from the IPC origin's host, whatever the
// scheme, port or user part. Patterns are matched against the canonical address,
// ignoring case.
std::string ipc_filter_rules() {
    std::string_view host = ipc_origin.substr(ipc_origin.find("://") + 3);
    std::string pattern = "^[^:]+://([^/]*@)?";
    for (char c : host) {
        // An unescaped dot would match any character, and the rule would block unrelated hosts.
        if (c == '.') pattern += "\\";
        pattern += c;
    }
    pattern += "\\.?[:/]";
    std::string rules;
    // The result is one rule in an array:
    // [{"trigger":{"url-filter":pattern},"action":{"type":"block"}}].
    orv::json::Writer w(rules);
    w.begin_array()
        .begin_object()
        .key("trigger")
        .begin_object()
        .key("url-filter")
        .string(pattern)
        .end_object()
        .key("action")
        .begin_object()
        .key("type")
        .string("block")
        .end_object()
        .end_object()
        .end_array();
    return rules;
}

void filter_saved(GObject* store, GAsyncResult* result, gpointer data) {
    // Takes back the heap-allocated weak pointer from make_filter, so it is freed on every path.
    // Being weak, it does not keep the Core alive while the save is pending.
    std::unique_ptr<std::weak_ptr<Core>> weak(static_cast<std::weak_ptr<Core>*>(data));
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    // Releases the reference made in make_filter, which had to last until the asynchronous save
    // finished.
    g_object_unref(store);
    if (!filter) {
        std::fprintf(stderr, "webshell: the web views' content filter cannot be made, so the IPC origin %s is not "
                             "refused: %s\n",
                     std::string(ipc_origin).c_str(), error ? error->message : "no reason given");
        g_clear_error(&error);
    }
    // A failed save is passed on as null too, because pages are waiting for filter_settles and
    // would otherwise never load. If the Core is already gone, nobody takes the filter and it is
    // released here.
    if (auto core = weak->lock())
        core->filter_settles(filter);
    else if (filter)
        webkit_user_content_filter_unref(filter);
}

}  // namespace

// Starts compiling the rules and returns at once; filter_saved gets the outcome from the main
// loop. The Core must already be owned by a shared_ptr, or weak_from_this would yield an empty
// pointer and the outcome would be dropped.
void Core::make_filter(const std::string& folder) {
    auto* store = webkit_user_content_filter_store_new(folder.c_str());
    std::string rules = ipc_filter_rules();
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    webkit_user_content_filter_store_save(store, "webshell-ipc-origin", source, nullptr, filter_saved,
                                          new std::weak_ptr<Core>(weak_from_this()));
    g_bytes_unref(source);
}

// Takes over the caller's reference to the filter, or null after a failure. In each window the
// filter is added before the waiting page is loaded, so the page's first requests already fall
// under it. Later views pick it up in make_view.
void Core::filter_settles(WebKitUserContentFilter* filter) {
    ipc_filter = filter;
    filter_settled = true;
    for (auto& [label, w] : windows) {
        if (!w->view) continue;
        if (ipc_filter)
            webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(w->view), ipc_filter);
        if (w->page_waits) {
            w->page_waits = false;
            webkit_web_view_load_uri(w->view, page_address(w->config->url).c_str());
        }
    }
}

// Keeps a pointer to `config`, which is read again on realise, when a waiting page is loaded and
// when a view is replaced, so it must outlive the window.
void Core::create_window(const WindowConfig& config) {
    auto owned = std::make_unique<WindowImpl>();
    WindowImpl& w = *owned;
    w.label = std::string(config.label);
    w.config = &config;
    // The object itself does not move, so `w` stays valid. The entry goes in before any signal can
    // fire, because the handlers find their window through this map.
    windows[w.label] = std::move(owned);

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    w.window = window;
    gtk_window_set_title(window, std::string(config.title).c_str());
    gtk_window_set_default_size(window, config.width, config.height);

    GdkGeometry hints{};
    int mask = 0;
    // One given dimension is enough to set a limit; the other gets a value that does not
    // constrain. A minimum width of 300 alone becomes 300 by 0, and a maximum width alone is
    // paired with a height of G_MAXINT16.
    if (config.min_width || config.min_height) {
        hints.min_width = config.min_width.value_or(0);
        hints.min_height = config.min_height.value_or(0);
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        hints.max_width = config.max_width.value_or(G_MAXINT16);
        hints.max_height = config.max_height.value_or(G_MAXINT16);
        mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));

    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_keep_below(window, config.always_on_bottom);
    if (config.visible_on_all_workspaces) gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_focus_on_map(window, config.focus);
    gtk_window_set_accept_focus(window, config.focusable);
    // Centring takes precedence over a position, and a position needs both coordinates; with only
    // one the placement is left to the window manager.
    if (config.center)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    else if (config.x && config.y)
        gtk_window_move(window, *config.x, *config.y);
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    // The visual must be chosen before the window is realised. Where the screen has no RGBA
    // visual, the default one stays. App-paintable keeps GTK from drawing the theme's background
    // behind the transparent view.
    if (config.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window), rgba);
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    }
    // The pixbuf reads width * 4 bytes per row, so a buffer that is too short would be read past
    // its end; such an icon is skipped. A 32 by 32 icon needs 4096 bytes. The cast makes the
    // product a size_t, so it does not overflow an int.
    if (const auto& icon = context->default_window_icon; icon && icon->width > 0 && icon->height > 0 &&
                                                        icon->rgba.size() >= std::size_t(icon->width) * icon->height * 4) {
        auto* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
        auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height,
                                                 icon->width * 4);
        gtk_window_set_icon(window, pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(bytes);
    }
    apply_theme(config.theme);

    // Connected before the window is shown, otherwise the first realise, and with it the removal
    // of window functions, would be missed.
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), this);
    g_signal_connect(window, "size-allocate", G_CALLBACK(on_size), this);
    g_signal_connect(window, "realize", G_CALLBACK(on_realize), const_cast<WindowConfig*>(&config));

    make_view(w, false);
    // A window that starts hidden still has its view and loads its page; Window::show reveals it
    // later.
    if (config.visible) gtk_widget_show_all(GTK_WIDGET(window));
}

// The hooks run in order on the same event object. WindowEvent has no call to withdraw
// prevent_close, so one refusal is enough, though the later hooks still run.
void Core::window_event(WindowImpl& w, WindowEvent& event) {
    Window handle = window_handle(w.label);
    for (auto& hook : window_hooks) hook(handle, event);
}

// gtk_widget_destroy does not emit delete-event, so the hooks are asked once here and not again in
// on_delete. Destruction then leads to window_destroyed.
void Core::request_close(WindowImpl& w) {
    WindowEvent event(WindowEventKind::close_requested);
    window_event(w, event);
    if (!event.close_prevented() && w.window) gtk_widget_destroy(GTK_WIDGET(w.window));
}

void Core::window_destroyed(GtkWindow* window) {
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (it->second->window != window) continue;
        // The entry leaves the map before the hooks run, so they no longer see the window among
        // the open ones, while `owned` keeps the label alive for the handle. The loop must end
        // after this, as the erased iterator cannot be advanced. The test for the last window
        // comes after the hooks, so a window opened by one of them keeps the application running.
        auto owned = std::move(it->second);
        windows.erase(it);
        owned->window = nullptr;
        owned->view = nullptr;
        WindowEvent event(WindowEventKind::destroyed);
        Window handle = window_handle(owned->label);
        for (auto& hook : window_hooks) hook(handle, event);
        break;
    }
    // The application ends with its last window, unless it is already ending.
    if (windows.empty() && started && !exit_requested) quit(0);
}

}  // namespace detail

// ---- Window ----

App Window::app() const { return App(core_); }

// As with the other requests, the handle holds only a label; with_window finds the window and the
// lambda does the GTK work on the main thread.
orv::Result<void> Window::show() const {
    return core_->with_window(label_, [](detail::WindowImpl& w) { gtk_widget_show_all(GTK_WIDGET(w.window)); });
}

orv::Result<void> Window::hide() const {
    return core_->with_window(label_, [](detail::WindowImpl& w) { gtk_widget_hide(GTK_WIDGET(w.window)); });
}

orv::Result<void> Window::unminimize() const {
    return core_->with_window(label_, [](detail::WindowImpl& w) { gtk_window_deiconify(w.window); });
}

orv::Result<void> Window::set_focus() const {
    return core_->with_window(label_, [](detail::WindowImpl& w) { gtk_window_present(w.window); });
}

orv::Result<void> Window::set_skip_taskbar(bool skip) const {
    return core_->with_window(label_, [skip](detail::WindowImpl& w) { gtk_window_set_skip_taskbar_hint(w.window, skip); });
}

orv::Result<void> Window::set_title(std::string title) const {
    // The title is moved into the closure because the work may run after this call has returned.
    return core_->with_window(label_, [title = std::move(title)](detail::WindowImpl& w) {
        gtk_window_set_title(w.window, title.c_str());
    });
}

// The closure holds its own share of the Core. A hook may refuse the close, and the lambda does
// not report that to the caller.
orv::Result<void> Window::close() const {
    auto core = core_;
    return core_->with_window(label_, [core](detail::WindowImpl& w) { core->request_close(w); });
}

orv::Result<std::string> Window::title() const {
    return core_->query_window<std::string>(label_, [](detail::WindowImpl& w) -> orv::Result<std::string> {
        // GTK returns null for a window without a title, which must not reach the std::string
        // constructor.
        const char* t = gtk_window_get_title(w.window);
        return std::string(t ? t : "");
    });
}

orv::Result<Size> Window::inner_size() const {
    return core_->query_window<Size>(label_, [](detail::WindowImpl& w) -> orv::Result<Size> {
        // GTK measures in logical pixels, so each result is multiplied by the scale factor: 800 by
        // 600 at scale 2 is reported as 1600 by 1200.
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
        // Before it is realised the view has no meaningful allocation, so the window's own size
        // stands in for it.
        if (!gtk_widget_get_realized(GTK_WIDGET(w.view))) {
            int width = 0, height = 0;
            gtk_window_get_size(w.window, &width, &height);
            return Size{width * scale, height * scale};
        }
        return Size{gtk_widget_get_allocated_width(GTK_WIDGET(w.view)) * scale,
                    gtk_widget_get_allocated_height(GTK_WIDGET(w.view)) * scale};
    });
}

orv::Result<Size> Window::outer_size() const {
    return core_->query_window<Size>(label_, [](detail::WindowImpl& w) -> orv::Result<Size> {
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
        // The frame extents include the window manager's borders and title bar. They need a GDK
        // window, which exists only after realisation; until then the size without the frame is
        // returned.
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window))) {
            GdkRectangle frame{};
            gdk_window_get_frame_extents(gdk, &frame);
            return Size{frame.width * scale, frame.height * scale};
        }
        int width = 0, height = 0;
        gtk_window_get_size(w.window, &width, &height);
        return Size{width * scale, height * scale};
    });
}

orv::Result<bool> Window::is_visible() const {
    return core_->query_window<bool>(label_, [](detail::WindowImpl& w) -> orv::Result<bool> {
        // This is the widget's own show or hide flag, so a minimised window still counts as
        // visible.
        return gtk_widget_get_visible(GTK_WIDGET(w.window)) != 0;
    });
}

orv::Result<bool> Window::is_minimized() const {
    // Follows the last state event handled by on_state, so just after unminimize it can still be
    // true until the window manager reports the change.
    return core_->query_window<bool>(label_, [](detail::WindowImpl& w) -> orv::Result<bool> { return w.minimized; });
}

namespace gtk {

// The pointer is borrowed and becomes invalid when the window is destroyed; null means the window
// no longer has an implementation.
GtkWindow* native_window(const Window& window) {
    auto* w = detail::Core::impl(window);
    return w ? w->window : nullptr;
}

// Best fetched anew for each use, since make_view can replace the view while the window lives on.
WebKitWebView* web_view(const Window& window) {
    auto* w = detail::Core::impl(window);
    return w ? w->view : nullptr;
}

}  // namespace gtk

}  // namespace webshell
