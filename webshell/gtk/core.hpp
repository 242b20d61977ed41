#pragma once
// Internals of the GTK/WebKitGTK runtime, shared by its source files.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "webshell/app.hpp"

namespace webshell::detail {

// Work for the main thread, run in the order posted. One idle source drains the
// whole queue, so order holds across threads.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
public:
    // False once the queue is closed (the event loop is gone); the work is dropped.
    bool post(std::function<void()> work);
    void close();
    bool closed() const;

private:
    static int drain(void* self);
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool scheduled_ = false;
    bool closed_ = false;
};

// One call of the page waiting for its answer. Touched by Responder copies on any
// thread; the WebKit objects themselves are used on the main thread only.
struct Reply {
    std::shared_ptr<MainQueue> queue;
    WebKitScriptMessageReply* reply = nullptr;
    // The script context the call arrived in: the web engine reads the answer in it.
    JSCContext* context = nullptr;
    std::string command;
    std::atomic<bool> answered{false};

    void answer(std::string envelope);
    ~Reply();
};

struct WindowImpl {
    std::string label;
    const WindowConfig* config = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool focused = false;
    // The page's event listeners: handler id -> event name. A new page starts empty.
    std::map<std::int64_t, std::string> listeners;
    // The page is loaded once the web views' content filter is in place.
    bool page_waits = false;
};

struct Core : std::enable_shared_from_this<Core> {
    const Context* context = nullptr;
    std::vector<std::unique_ptr<Plugin>> plugins;
    std::shared_ptr<void> state;
    std::type_index state_type = typeid(void);
    SetupHook setup;
    std::vector<WindowEventHook> window_hooks;
    CommandHandler handler;

    std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
    std::thread::id main_thread;
    WebKitWebContext* web = nullptr;        // persistent data
    WebKitWebContext* ephemeral = nullptr;  // for incognito windows, made when needed
    std::map<std::string, std::unique_ptr<WindowImpl>, std::less<>> windows;
    std::string page_script;                // core API followed by the plug-ins' scripts
    // Refuses every request to the IPC origin, which nothing serves here; null until
    // compiled, and when it cannot be.
    WebKitUserContentFilter* ipc_filter = nullptr;
    bool filter_settled = false;
    TrayIcons trays;

    GMainLoop* loop = nullptr;
    bool started = false;
    bool exit_requested = false;
    int exit_code = 0;
    bool automation = false;

    ~Core();

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
    App app() { return App(shared_from_this()); }
    Window window_handle(const std::string& label) { return Window(shared_from_this(), label); }
    WindowImpl* find_window(std::string_view label);
    static WindowImpl* impl(const Window& window) { return window.core_->find_window(window.label_); }

    WebKitWebContext* web_context_for(const WindowConfig& config);
    WebKitWebContext* make_web_context(WebKitWebsiteDataManager* data);
    void create_window(const WindowConfig& config);
    WebKitWebView* make_view(WindowImpl& w, bool for_automation);
    // Compiles the content filter in `folder`; the pages load once it is settled.
    void make_filter(const std::string& folder);
    void filter_settles(WebKitUserContentFilter* filter);
    void window_event(WindowImpl& w, WindowEvent& event);
    void request_close(WindowImpl& w);
    void window_destroyed(GtkWindow* window);
    void quit(int code);

    // The bridge.
    bool on_message(WindowImpl& w, JSCValue* message, WebKitScriptMessageReply* reply);
    void dispatch(Invoke& call, WindowImpl& w, bool is_local);
    bool core_command(std::string_view plugin, std::string_view command, Invoke& call, WindowImpl& w);
    void deliver(std::string_view event, const std::string& payload);

    // Runs `fn` on the main thread with the window; fails when it is gone. From the
    // main thread it runs at once, from another it is posted.
    orv::Result<void> with_window(const std::string& label, std::function<void(WindowImpl&)> fn);
    template <class T>
    orv::Result<T> query_window(const std::string& label, std::function<orv::Result<T>(WindowImpl&)> fn);
};

std::string window_gone(std::string_view label);
std::string loop_gone();

}  // namespace webshell::detail
