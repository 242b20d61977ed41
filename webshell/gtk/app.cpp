// The application, its event loop and the main-thread queue.

#include <cstdio>
#include <future>
#include <set>

#include "core.hpp"
#include "page_api.hpp"

namespace webshell {

namespace detail {

std::string window_gone(std::string_view label) {
    return "the window \"" + std::string(label) + "\" no longer exists";
}
std::string loop_gone() { return "the event loop is no longer running"; }

// ---- MainQueue ----

bool MainQueue::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    work_.push_back(std::move(work));
    // One idle source serves many posts: while scheduled_ is set, further work only joins the
    // queue.
    if (!scheduled_) {
        scheduled_ = true;
        // The idle source owns this heap-held shared_ptr, so the queue stays alive until the
        // source is removed, even if its Core has gone by then. The destroy callback deletes it.
        auto* keep = new std::shared_ptr<MainQueue>(shared_from_this());
        g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, keep,
                        [](void* p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
    }
    return true;
}

// Runs on the main loop and takes work in the order it was posted, until nothing is left. Work
// posted by a running item is handled in the same pass.
int MainQueue::drain(void* self) {
    auto& q = **static_cast<std::shared_ptr<MainQueue>*>(self);
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(q.mutex_);
            // The check and the reset of scheduled_ happen under the lock that post() takes. A
            // post that comes just after sees false and adds a new source, so its work is not
            // stranded.
            if (q.work_.empty() || q.closed_) {
                q.scheduled_ = false;
                q.work_.clear();
                return G_SOURCE_REMOVE;
            }
            work = std::move(q.work_.front());
            q.work_.pop_front();
        }
        // Called with the mutex released, because the work may itself call post().
        work();
    }
}

void MainQueue::close() {
    std::lock_guard lock(mutex_);
    // From here on post() returns false, and drain() no longer runs what is still waiting.
    closed_ = true;
}

bool MainQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// ---- Core ----

Core::~Core() {
    // Others, such as a Reply, share the queue and may outlive this object; closing it makes their
    // later posts return false.
    queue->close();
    // The last handle may go on any thread, but GTK and WebKit objects are the main
    // thread's: cut them loose from this object here (signal handlers may be
    // disconnected from any thread) and let the main thread destroy them.
    struct Remains {
        std::vector<GtkWidget*> windows;
        std::vector<WebKitWebContext*> contexts;
        GMainLoop* loop = nullptr;
        TrayIcons trays;
        WebKitUserContentFilter* filter = nullptr;
    };
    // Whatever the destruction needs is moved or copied out first, since the members of Core are
    // gone by the time an idle callback runs.
    auto* remains = new Remains{{}, {}, loop, std::move(trays), ipc_filter};
    for (auto& [label, w] : windows) {
        // An entry without a GTK window has nothing left to disconnect or destroy.
        if (!w->window) continue;
        g_signal_handlers_disconnect_by_data(w->window, this);
        if (w->view) {
            g_signal_handlers_disconnect_by_data(w->view, this);
            g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), this);
        }
        remains->windows.push_back(GTK_WIDGET(w->window));
    }
    for (WebKitWebContext* c : {web, ephemeral}) {
        if (!c) continue;
        g_signal_handlers_disconnect_by_data(c, this);
        remains->contexts.push_back(c);
    }
    // Runs exactly once, directly or as an idle callback; G_SOURCE_REMOVE keeps the loop from
    // calling it again with the deleted pointer. Windows are destroyed before the web contexts are
    // released, and deleting `r` takes the tray icons along.
    auto finish = [](gpointer data) -> gboolean {
        auto* r = static_cast<Remains*>(data);
        for (GtkWidget* w : r->windows) gtk_widget_destroy(w);
        for (WebKitWebContext* c : r->contexts) g_object_unref(c);
        if (r->loop) g_main_loop_unref(r->loop);
        if (r->filter) webkit_user_content_filter_unref(r->filter);
        delete r;
        return G_SOURCE_REMOVE;
    };
    if (on_main_thread())
        finish(remains);
    else
        g_idle_add(finish, remains);
}

// Null when no window has the label. The map is read without a lock, so this belongs on the main
// thread, and the pointer is only borrowed from the map's entry.
WindowImpl* Core::find_window(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

void Core::quit(int code) {
    exit_code = code;
    // Recorded even when the loop is not running yet: after quit(3), a later App::run() skips the
    // loop and returns 3.
    exit_requested = true;
    if (loop && g_main_loop_is_running(loop)) g_main_loop_quit(loop);
}

// On the main thread `fn` runs before this returns, and a missing window is an error. From another
// thread success only means that the work was queued; if the window is gone by the time it runs,
// `fn` is skipped without a report.
orv::Result<void> Core::with_window(const std::string& label, std::function<void(WindowImpl&)> fn) {
    if (on_main_thread()) {
        WindowImpl* w = find_window(label);
        if (!w) return orv::fail(window_gone(label));
        fn(*w);
        return {};
    }
    // The captured pointer keeps the Core alive until the queued work has run.
    auto self = shared_from_this();
    bool posted = queue->post([self, label, fn = std::move(fn)] {
        if (WindowImpl* w = self->find_window(label)) fn(*w);
    });
    if (!posted) return orv::fail(loop_gone());
    return {};
}

// Runs `fn` on the main thread and hands its result back to the caller. On the main thread it must
// be called directly, since waiting there would block the very loop that has to produce the
// answer. Other threads block for at most five seconds.
template <class T>
orv::Result<T> Core::query_window(const std::string& label, std::function<orv::Result<T>(WindowImpl&)> fn) {
    if (on_main_thread()) {
        WindowImpl* w = find_window(label);
        if (!w) return orv::fail(window_gone(label));
        return fn(*w);
    }
    // Shared because the work may run after the caller has given up waiting and must still have a
    // valid promise to set. It also keeps the lambda copyable, which std::function requires.
    auto promise = std::make_shared<std::promise<orv::Result<T>>>();
    auto answer = promise->get_future();
    auto self = shared_from_this();
    bool posted = queue->post([self, label, fn = std::move(fn), promise] {
        WindowImpl* w = self->find_window(label);
        promise->set_value(w ? fn(*w) : orv::Result<T>(orv::fail(window_gone(label))));
    });
    if (!posted) return orv::fail(loop_gone());
    // A loop that stops before it gets to the work never answers.
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return orv::fail(loop_gone());
    return answer.get();
}

// The template's body is in this source file, so each result type that other sources use has to be
// instantiated here.
template orv::Result<std::string> Core::query_window(const std::string&, std::function<orv::Result<std::string>(WindowImpl&)>);
template orv::Result<Size> Core::query_window(const std::string&, std::function<orv::Result<Size>(WindowImpl&)>);
template orv::Result<bool> Core::query_window(const std::string&, std::function<orv::Result<bool>(WindowImpl&)>);

}  // namespace detail

// ---- Builder ----

struct Builder::Parts {
    std::vector<std::unique_ptr<Plugin>> plugins;
    std::shared_ptr<void> state;
    // Stands for no state until manage_erased() sets a real type.
    std::type_index state_type = typeid(void);
    int states = 0;
    SetupHook setup;
    std::vector<WindowEventHook> window_hooks;
    CommandHandler handler;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
// The destructor and the moves are defaulted here because unique_ptr needs the complete Parts to
// delete it.
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    parts_->plugins.push_back(std::move(plugin));
    return *this;
}

// Keeps the first state only. Further calls just raise the count, and build() turns a count above
// one into an error, as this method can only return the builder.
Builder& Builder::manage_erased(std::shared_ptr<void> state, std::type_index type) {
    ++parts_->states;
    if (parts_->states == 1) {
        parts_->state = std::move(state);
        parts_->state_type = type;
    }
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    // A second call replaces the hook, while on_window_event() collects its hooks in the order
    // they are added.
    parts_->setup = std::move(hook);
    return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook) {
    parts_->window_hooks.push_back(std::move(hook));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    parts_->handler = std::move(handler);
    return *this;
}

namespace {

// Names the runtime answers itself; a plug-in may not take them.
const std::set<std::string_view, std::less<>> core_plugins{
    "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"};

// The identifier becomes a folder name below the user's data and cache folders, so it must be a
// single path component. "my.app-1" passes, "a/b" fails at the slash, and "." and ".." are refused
// because they name existing folders.
bool valid_identifier(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// All checks, the opening of GTK included, come before anything is moved out of the builder, so a
// failed one leaves its parts as they were. After a success the parts belong to the new Core.
orv::Result<App> Builder::build(const Context& context) {
    Parts& p = *parts_;
    if (p.states > 1) return orv::fail("only one managed state can be handed to the application");
    if (!valid_identifier(context.config.identifier))
        return orv::fail("the application identifier \"" + std::string(context.config.identifier) +
                         "\" cannot name a data folder");
    std::set<std::string_view> names;
    for (const auto& plugin : p.plugins) {
        if (core_plugins.contains(plugin->name()))
            return orv::fail("the plug-in name \"" + std::string(plugin->name()) + "\" is the framework's own");
        if (!names.insert(plugin->name()).second)
            return orv::fail("the plug-in \"" + std::string(plugin->name()) + "\" is registered twice");
    }
    std::set<std::string_view> labels;
    // Labels are the keys by which windows are looked up, so they must be present and unique.
    for (const auto& w : context.config.windows) {
        if (w.label.empty()) return orv::fail("a window of the configuration has no label");
        if (!labels.insert(w.label).second)
            return orv::fail("the window label \"" + std::string(w.label) + "\" is used twice");
    }
    if (!gtk_init_check(nullptr, nullptr)) return orv::fail("Unable to initialise GTK: no display can be opened");

    auto core = std::make_shared<detail::Core>();
    // Only the address is stored: the caller's Context must outlive the App and all handles made
    // from it.
    core->context = &context;
    core->plugins = std::move(p.plugins);
    core->state = std::move(p.state);
    core->state_type = p.state_type;
    core->setup = std::move(p.setup);
    core->window_hooks = std::move(p.window_hooks);
    core->handler = std::move(p.handler);
    // The thread that calls build() is recorded as the main one, so run() belongs on the same
    // thread.
    core->main_thread = std::this_thread::get_id();
    core->page_script = std::string(core_page_script(context.config.global_api));
    for (const auto& plugin : core->plugins) {
        auto script = plugin->page_script();
        if (!script.empty()) {
            // The line break keeps a script that ends in a line comment from swallowing the start
            // of the next one. Plug-in scripts follow the core script in the order of
            // registration.
            core->page_script += '\n';
            core->page_script += script;
        }
    }

    std::string data = std::string(g_get_user_data_dir()) + "/" + std::string(context.config.identifier);
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + std::string(context.config.identifier);
    auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                                            "base-data-directory", data.c_str(),
                                                            "base-cache-directory", cache.c_str(), nullptr));
    core->web = core->make_web_context(manager);
    g_object_unref(manager);
    core->make_filter(cache + "/content-filters");
    core->loop = g_main_loop_new(nullptr, FALSE);
    return App(std::move(core));
}

// ---- App ----

orv::Result<void> App::start() {
    auto& c = *core_;
    if (c.started) return {};
    // Set before the work, so a repeated call creates no window twice and does not run the hook
    // again, even when the first start failed.
    c.started = true;
    // Windows come before the setup hook, so the hook can already find them by label.
    for (const auto& config : c.context->config.windows)
        if (config.create) c.create_window(config);
    if (c.setup) {
        orv::Result<void> r;
        try {
            // When run() starts the application, this is called from inside GLib's loop, and an
            // exception must not unwind through that C code. It becomes an ordinary error instead.
            r = c.setup(*this);
        } catch (const std::exception& e) {
            r = orv::fail(e.what());
        }
        if (!r) return orv::fail("Failed to setup app: " + r.error().full());
    }
    return {};
}

int App::run() {
    auto& c = *core_;
    // Start-up runs once the loop is running, ahead of any other work.
    struct Starting {
        App* app;
        // Id of the start-up source while it is still pending, zero once it has begun.
        guint source = 0;
    } starting{this};
    auto begin = [](gpointer data) -> gboolean {
        auto* s = static_cast<Starting*>(data);
        s->source = 0;
        if (auto r = s->app->start(); !r) {
            std::fprintf(stderr, "%s\n", r.error().full().c_str());
            // A failed start ends the loop, and run() then returns 101.
            s->app->core_->quit(101);
        }
        return G_SOURCE_REMOVE;
    };
    if (!c.exit_requested) {
        // Ranks above the default priority of the queue's drain, so work posted before run() waits
        // until the windows exist and the setup hook has returned.
        starting.source = g_idle_add_full(G_PRIORITY_HIGH, begin, &starting, nullptr);
        g_main_loop_run(c.loop);
    }
    // If the loop ended before start-up ran, the source still points at `starting` on this stack
    // and must be removed before the function returns.
    if (starting.source != 0) g_source_remove(starting.source);
    c.queue->close();
    // Close the windows while the loop can still carry WebKit's last messages, so
    // that the page's storage reaches the disk.
    std::vector<GtkWidget*> open;
    // Collected first, so that handlers run by the destruction cannot upset the walk through
    // c.windows.
    for (auto& [label, w] : c.windows)
        if (w->window) open.push_back(GTK_WIDGET(w->window));
    for (GtkWidget* window : open) gtk_widget_destroy(window);
    // At most 50 turns, none of which blocks; the loop ends early when a turn finds nothing to do.
    for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    return c.exit_code;
}

void App::exit(int code) const {
    auto core = core_;
    if (core->on_main_thread()) {
        core->quit(code);
        return;
    }
    // The result can be ignored, because a closed queue means that the application is already
    // ending.
    core->queue->post([core, code] { core->quit(code); });
}

void App::post(std::function<void()> work) const { core_->queue->post(std::move(work)); }

bool App::on_main_thread() const { return core_->on_main_thread(); }

std::optional<Window> App::window(std::string_view label) const {
    if (core_->on_main_thread()) {
        if (!core_->find_window(label)) return std::nullopt;
        return Window(core_, std::string(label));
    }
    // From another thread: the configured label is enough for a handle; requests
    // through it fail once the window is gone.
    for (const auto& config : core_->context->config.windows)
        if (config.label == label) return Window(core_, std::string(label));
    return std::nullopt;
}

// Off the main thread the list comes from the configuration. It can then name windows that are
// closed or were never created, and it leaves out those made under other labels.
std::vector<Window> App::windows() const {
    std::vector<Window> out;
    if (core_->on_main_thread()) {
        for (const auto& [label, w] : core_->windows) out.push_back(Window(core_, label));
    } else {
        for (const auto& config : core_->context->config.windows)
            out.push_back(Window(core_, std::string(config.label)));
    }
    return out;
}

TrayIcons& App::trays() const { return core_->trays; }

// The plug-in stays owned by the Core; null when none has that name.
Plugin* App::plugin(std::string_view name) const {
    for (const auto& p : core_->plugins)
        if (p->name() == name) return p.get();
    return nullptr;
}

orv::Result<void> App::emit(std::string_view event, std::string json_payload) const {
    // Parsed only as a check: deliver() pastes the text unquoted into a larger JSON message, which
    // a malformed payload would break.
    auto parsed = orv::json::parse(json_payload);
    if (!parsed) return orv::fail("the payload of event " + std::string(event) + " is not JSON", parsed.error());
    auto core = core_;
    std::string name(event);
    if (core->on_main_thread()) {
        core->deliver(name, json_payload);
        return {};
    }
    // Success here means queued; listeners hear of the event when the main loop gets to it.
    if (!core->queue->post([core, name, payload = std::move(json_payload)] { core->deliver(name, payload); }))
        return orv::fail(detail::loop_gone());
    return {};
}

const Context& App::context() const { return *core_->context; }

// The pointer carries no type, so the recorded one must match exactly; asking for a base class of
// the stored type also aborts. Carrying on would let the caller read the object as something it is
// not.
void* App::state_ptr(std::type_index type) const {
    if (!core_->state || core_->state_type != type) {
        std::fprintf(stderr, "webshell: the managed state asked for is not the one handed to the builder\n");
        std::abort();
    }
    return core_->state.get();
}

}  // namespace webshell
