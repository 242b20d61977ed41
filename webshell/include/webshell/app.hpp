#pragma once
// The application runtime: a builder that collects what the application consists of,
// the application with its event loop on the main thread, its windows, the command
// bridge from page script to native code, and events from native code to the pages.
//
// Threads: the event loop, the windows and every hook run on the main thread (the one
// that built the application). Handles (App, Window, Responder) may be copied to and
// used from any thread; what they ask of the windows is posted to the main thread and
// carried out there in the order sent.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "orvane/base/error.hpp"
#include "orvane/base/json.hpp"
#include "webshell/context.hpp"
#include "webshell/tray.hpp"

namespace webshell {

namespace detail {
struct Core;
struct Reply;
}  // namespace detail

class App;

// The fixed origin of the application's own content, and the local IPC origin that
// pages may be allowed to reach in their "connect-src". Nothing serves that origin
// here, so the web views refuse every request to it.
inline constexpr std::string_view app_scheme = "webshell";
inline constexpr std::string_view app_origin = "webshell://localhost";
inline constexpr std::string_view ipc_origin = "http://ipc.localhost";

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A window of the application, by its label. Every request may be made from any
// thread; it fails only when the window or the event loop is gone.
class Window {
public:
    const std::string& label() const { return label_; }
    App app() const;

    orv::Result<void> show() const;
    orv::Result<void> hide() const;
    orv::Result<void> unminimize() const;
    orv::Result<void> set_focus() const;
    orv::Result<void> set_skip_taskbar(bool skip) const;
    orv::Result<void> set_title(std::string title) const;
    orv::Result<void> close() const;  // a close request, as the user's

    // Queries, answered on the main thread (a call from another thread waits for it).
    orv::Result<std::string> title() const;
    orv::Result<Size> inner_size() const;  // physical pixels of the web view's area
    orv::Result<Size> outer_size() const;  // physical pixels of the whole window
    orv::Result<bool> is_visible() const;
    orv::Result<bool> is_minimized() const;

private:
    friend struct detail::Core;
    friend class App;
    Window(std::shared_ptr<detail::Core> core, std::string label)
        : core_(std::move(core)), label_(std::move(label)) {}
    std::shared_ptr<detail::Core> core_;
    std::string label_;
};

// The one answer to one call of the page. Copies share it; the first answer wins
// and later ones are ignored. When the last copy goes unanswered, the page's call
// is rejected rather than left waiting for ever. Usable from any thread.
class Responder {
public:
    void resolve(std::string json) const;  // a JSON text
    void resolve_null() const { resolve("null"); }
    void reject(std::string message) const;
    // The value as JSON, or the error's plain message.
    void respond(const orv::Result<std::string>& result) const;
    bool answered() const;

private:
    friend struct detail::Core;
    explicit Responder(std::shared_ptr<detail::Reply> reply) : reply_(std::move(reply)) {}
    std::shared_ptr<detail::Reply> reply_;
};

// One call of a command by a page: its name, its JSON arguments (an object), the
// window that sent it and the way to answer it.
struct Invoke {
    std::string command;
    orv::json::Value args;
    Window window;
    Responder responder;
};

// The framework's invalid-arguments message, for handlers that read their own
// arguments: it names the key and the command and carries the reader's complaint.
std::string invalid_args_message(std::string_view command, std::string_view key, const orv::Error& why);
// The complaint for a missing key: "command <command> missing required key <key>".
orv::Error missing_key(std::string_view command, std::string_view key);

// The application's handler of the page's commands: true when it took the call
// (it answers through the responder, now or later), false to leave it unhandled.
using CommandHandler = std::function<bool(Invoke& call)>;

enum class WindowEventKind { close_requested, destroyed, focused, unfocused, resized };

class WindowEvent {
public:
    explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
    WindowEventKind kind() const { return kind_; }
    // For a close request: keep the window open.
    void prevent_close() { prevented_ = true; }
    bool close_prevented() const { return prevented_; }

private:
    WindowEventKind kind_;
    bool prevented_ = false;
};

using WindowEventHook = std::function<void(const Window& window, WindowEvent& event)>;
using SetupHook = std::function<orv::Result<void>(App& app)>;

// A permitted call of one of a plug-in's commands ("plugin:<name>|<command>").
struct PluginCall {
    App& app;
    std::string_view command;  // the part after "|"
    Invoke& invoke;
    const Grant& grant;        // the grant that admitted the call, with its scope
};

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Script run in every page before the page's own, after the core page API.
    virtual std::string_view page_script() const { return {}; }
    // Takes a permitted call; false for a command the plug-in does not have.
    virtual bool invoke(PluginCall& call) = 0;
};

class App {
public:
    // Creates the configured windows, then runs the setup hook. run() does this
    // itself from the running loop; a caller that drives the main context itself
    // calls it first. A failing setup hook gives "Failed to setup app: " and the
    // hook's error.
    orv::Result<void> start();
    // Runs the event loop until exit() or the last window is gone; the exit code.
    // Start-up runs from the loop once it is running; when it fails, the error goes
    // to standard error and the loop ends with 101.
    int run();
    // Ends the event loop with `code`; any thread.
    void exit(int code) const;
    // Runs `work` on the main thread, after everything posted before it.
    void post(std::function<void()> work) const;
    bool on_main_thread() const;

    std::optional<Window> window(std::string_view label) const;
    // The application's tray icons, by id; main thread only.
    TrayIcons& trays() const;
    // A registered plug-in by name, or null.
    Plugin* plugin(std::string_view name) const;
    std::vector<Window> windows() const;
    // Sends an event with a JSON payload to every window's listeners; any thread.
    // Fails for a payload that is not JSON, or when the event loop is gone.
    orv::Result<void> emit(std::string_view event, std::string json_payload) const;

    const Context& context() const;
    // The managed state; the type must be the one handed to the builder.
    template <class T>
    T& state() const {
        return *static_cast<T*>(state_ptr(typeid(T)));
    }

private:
    friend class Builder;
    friend class Window;
    friend struct detail::Core;
    explicit App(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}
    void* state_ptr(std::type_index type) const;
    std::shared_ptr<detail::Core> core_;
};

class Builder {
public:
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;

    Builder& plugin(std::unique_ptr<Plugin> plugin);
    // The one managed state; handing a second one replaces nothing and fails build().
    template <class T>
    Builder& manage(std::shared_ptr<T> state) {
        return manage_erased(std::move(state), typeid(T));
    }
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventHook hook);
    Builder& invoke_handler(CommandHandler handler);

    // Builds the application on the calling thread, which becomes its main thread.
    orv::Result<App> build(const Context& context);

private:
    Builder& manage_erased(std::shared_ptr<void> state, std::type_index type);
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace webshell
