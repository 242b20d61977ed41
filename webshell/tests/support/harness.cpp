/*
 * Drives the test application from the tests' own thread, mostly by turning GLib's default main
 * context until a condition holds. Scripts go into a page asynchronously and come back as JSON
 * text, which the fetch helper parses into a response. The application under test is built once
 * per process, started, and handed out after its pages have loaded. Its command handler and close
 * hook write to one shared record under a mutex, since some answers come from other threads.
 * Separate programs are run blocking, without the main loop.
 */
#include "harness.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <thread>

#include "webshell/gtk.hpp"
#include "webshell/opener.hpp"

namespace webshell::testing {

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout. Iterations do not block; the 2 ms sleep happens only when nothing was dispatched, so a
// busy loop drains at full speed. The time is checked between iterations, so a slow callback can
// overrun it.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
    }
    return true;
}

void pump_for(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    // The clock itself is the condition, and the limit lies a second later so that the condition
    // ends the wait: for 200 ms the limit is 1200 ms.
    pump_until([&] { return std::chrono::steady_clock::now() > end; }, time + 1s);
}

namespace {

// Shared by the waiting eval and the callback, so whichever ends last frees it.
struct Evaluation {
    bool done = false;
    std::string json;
    std::string error;
};

// Owns `data`, a heap-allocated shared_ptr, and deletes it on both paths. That reference keeps the
// state valid when the script finishes after eval has timed out and returned.
void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    auto* keep = static_cast<std::shared_ptr<Evaluation>*>(data);
    auto& e = **keep;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) {
        e.error = error->message;
        g_error_free(error);
    } else {
        char* json = jsc_value_to_string(value);
        e.json = json ? json : "null";
        g_free(json);
        g_object_unref(value);
    }
    e.done = true;
    delete keep;
}

}  // namespace

// The body is wrapped in an inner async function, so its own `return` and `await` work and a throw
// rejects the outer call. A timeout ends the wait, not the script, which may still change the page
// later.
orv::Result<std::string> eval(const Window& window, std::string_view body, std::chrono::milliseconds timeout,
                              std::string_view world) {
    WebKitWebView* view = gtk::web_view(window);
    if (!view) return orv::fail("no web view for window " + window.label());
    auto state = std::make_shared<Evaluation>();
    // Stringified in the page: results cross to this process without their key order.
    std::string wrapped = "const result = await (async () => {\n" + std::string(body) +
                          "\n})();\nreturn JSON.stringify(result === undefined ? null : result);";
    // A string_view need not end in a null character, and WebKit takes the world's name as a C
    // string.
    std::string world_name(world);
    webkit_web_view_call_async_javascript_function(view, wrapped.data(), static_cast<gssize>(wrapped.size()), nullptr,
                                                   world.empty() ? nullptr : world_name.c_str(), nullptr, nullptr, evaluated,
                                                   new std::shared_ptr<Evaluation>(state));
    if (!pump_until([&] { return state->done; }, timeout)) return orv::fail("the script did not finish in time");
    if (!state->error.empty()) return orv::fail(state->error);
    return state->json;
}

bool wait_loaded(const Window& window, std::chrono::milliseconds timeout) {
    return pump_until(
        [&] {
            // The view is looked up again on each pass, so it may appear during the wait. The URI
            // test matters because a view that was never given a page is not loading either.
            WebKitWebView* view = gtk::web_view(window);
            return view && webkit_web_view_get_uri(view) && !webkit_web_view_is_loading(view) &&
                   webkit_web_view_get_estimated_load_progress(view) >= 1.0;
        },
        timeout);
}

// True means that the load ended: WebKit reports the finished event after a failed load too.
bool load(const Window& window, std::string_view path, std::chrono::milliseconds timeout) {
    WebKitWebView* view = gtk::web_view(window);
    if (!view) return false;
    bool finished = false;
    // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    auto on_load = +[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
    };
    // Connected before the load begins, so its finish cannot be missed.
    gulong id = g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &finished);
    std::string uri = std::string(app_origin) + std::string(path);
    webkit_web_view_load_uri(view, uri.c_str());
    bool ok = pump_until([&] { return finished; }, timeout);
    // The handler points at a local flag, so it has to go before the return, above all after a
    // timeout, when the event may still come.
    g_signal_handler_disconnect(view, id);
    return ok;
}

orv::Result<Received> receive(const Window& window, std::string_view path) {
    // Fetched from a script world of its own, which the page's policy does not bind;
    // the web view gives no headers of a non-HTTP response to native code.
    std::string address;
    // Written as a JSON string, the address is also a quoted and escaped JavaScript literal, ready
    // to paste into the script.
    orv::json::write_string(address, std::string(app_origin) + std::string(path));
    auto got = eval(window,
                    "const r = await fetch(" + address + ");"
                    "return { status: r.status, mime: r.headers.get('content-type') || '',"
                    "  policy: r.headers.get('content-security-policy') || '', body: await r.text() };",
                    15s, "webshell-test");
    if (!got) return orv::fail(got.error());
    auto v = orv::json::parse(*got);
    if (!v) return orv::fail(v.error());
    Received out;
    auto text = [&](const char* key) {
        const auto* f = v->find(key);
        return f && f->type == orv::json::Type::string ? f->text : std::string();
    };
    // The parser keeps a number as its text, so "200" is converted here.
    if (const auto* status = v->find("status")) out.status = static_cast<unsigned>(std::stoul(status->text));
    out.mime = text("mime");
    out.policy = text("policy");
    out.body = text("body");
    return out;
}

// Blocks until the child exits, and the main context does not run meanwhile, so the child must not
// depend on answers from this process's loop. No PATH search is made: the first argument has to be
// a path.
Finished run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A copy of this process's environment; the entries change the copy alone. Setting a variable
    // may reallocate the list, hence the reassignment below.
    char** environment = g_get_environ();
    for (const auto& e : env) {
        // Splits at the first '=', so a value may contain more of them: "A=b=c" sets A to "b=c".
        // An entry must have one.
        auto eq = e.find('=');
        environment = g_environ_setenv(environment, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
    }
    Finished out;
    gchar* so = nullptr;
    gchar* se = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (g_spawn_sync(nullptr, args.data(), environment, G_SPAWN_DEFAULT, nullptr, nullptr, &so, &se, &status, &error)) {
        // A child ended by a signal gives -1, the same as one that could not start; in the latter
        // case `err` holds the reason.
        out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        out.out = so ? so : "";
        out.err = se ? se : "";
    } else {
        out.err = error ? error->message : "cannot start";
        g_clear_error(&error);
    }
    g_free(so);
    g_free(se);
    g_strfreev(environment);
    return out;
}

std::string app_file(std::string_view relative) {
    std::string path = std::string(WEBSHELL_TESTAPP_DIR) + "/" + std::string(relative);
    gchar* text = nullptr;
    gsize length = 0;
    // An unreadable file gives an empty string, just as an empty file does.
    if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return {};
    std::string out(text, length);
    g_free(text);
    return out;
}

std::string hash_source(std::string_view script) {
    std::string text;
    for (std::size_t i = 0; i < script.size(); ++i) {
        // Skips a CR only when an LF follows: "a\r\nb" is hashed as "a\nb", while a lone CR stays.
        if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
        text += script[i];
    }
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
    guint8 digest[32];
    gsize size = sizeof digest;
    g_checksum_get_digest(sum, digest, &size);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, size);
    // The single quotes belong to the CSP syntax. The 32 digest bytes become 44 Base64 characters.
    std::string out = "'sha256-" + std::string(b64) + "'";
    g_free(b64);
    return out;
}

namespace {

std::string text_json(std::string_view s) {
    std::string out;
    orv::json::write_string(out, s);
    return out;
}

}  // namespace

Builder test_builder(std::shared_ptr<Record> record, std::string open_program) {
    Builder b;
    b.manage(record);
    b.plugin(opener::plugin({std::move(open_program)}));
    b.on_window_event([](const Window& window, WindowEvent& event) {
        if (event.kind() != WindowEventKind::close_requested) return;
        auto& rec = window.app().state<Record>();
        {
            // The lock covers just the append and is released before the window is hidden.
            std::lock_guard lock(rec.mutex);
            rec.close_requests.push_back(window.label());
        }
        (void)window.hide();
        event.prevent_close();
    });
    b.invoke_handler([](Invoke& call) {
        App app = call.window.app();
        auto& rec = app.state<Record>();
        // Notes the command and yields the handler's "taken" result. It runs after the answer is
        // given or its thread started, so a threaded answer may precede the entry.
        auto took = [&] {
            std::lock_guard lock(rec.mutex);
            rec.commands.push_back(call.command);
            return true;
        };
        const std::string& c = call.command;
        if (c == "echo") {
            call.responder.resolve(orv::json::write(call.args));
            return took();
        }
        if (c == "fail") {
            call.responder.reject("it failed on purpose");
            return took();
        }
        if (c == "from_thread") {
            // Answered later from a thread of its own.
            std::thread([r = call.responder, args = orv::json::write(call.args)] {
                std::this_thread::sleep_for(20ms);
                r.resolve(args);
            }).detach();
            return took();
        }
        if (c == "emit" || c == "emit_from_thread") {
            const auto* event = call.args.find("event");
            const auto* payload = call.args.find("payload");
            // The payload may be any JSON value, but it has to be present.
            if (!event || event->type != orv::json::Type::string || !payload) {
                call.responder.reject("emit needs event and payload");
                return took();
            }
            std::string name = event->text, json = orv::json::write(*payload);
            if (c == "emit") {
                call.responder.respond(app.emit(name, json).has_value() ? orv::Result<std::string>("null")
                                                                         : orv::fail("emit failed"));
            } else {
                std::thread([app, name, json, r = call.responder] {
                    auto sent = app.emit(name, json);
                    if (sent) r.resolve_null(); else r.reject(sent.error().full());
                }).detach();
            }
            return took();
        }
        if (c == "greet") {
            const auto* name = call.args.find("name");
            std::string who = name && name->type == orv::json::Type::string ? name->text : "nobody";
            call.responder.resolve(text_json("Hello, " + who + ", from native code"));
            return took();
        }
        if (c == "text_of_size") {
            // A string answer of `size` characters, "0123456789" over and over; from a
            // thread of its own when `fromThread` is true.
            const auto* size = call.args.find("size");
            const auto* from_thread = call.args.find("fromThread");
            // A missing size becomes a failed result, so it shares the rejection with unreadable
            // and negative ones.
            auto n = size ? orv::json::read_i64(*size) : orv::Result<std::int64_t>(orv::fail("no size"));
            if (!n || *n < 0) {
                call.responder.reject("text_of_size needs a size");
                return took();
            }
            std::string text;
            // Two more for the quotes: size 12 gives "012345678901" in 14 characters. Digits need
            // no escaping, so the JSON is built by hand.
            text.reserve(static_cast<std::size_t>(*n) + 2);
            text += '"';
            for (std::int64_t i = 0; i < *n; ++i) text += static_cast<char>('0' + i % 10);
            text += '"';
            if (from_thread && from_thread->type == orv::json::Type::boolean && from_thread->boolean) {
                std::thread([r = call.responder, text = std::move(text)]() mutable { r.resolve(std::move(text)); }).detach();
            } else {
                call.responder.resolve(std::move(text));
            }
            return took();
        }
        if (c == "drop") {
            // Takes the call and never answers it.
            return took();
        }
        if (c == "window_label") {
            call.responder.resolve(text_json(call.window.label()));
            return took();
        }
        // An unknown command is neither answered nor recorded here.
        return false;
    });
    return b;
}

namespace {
std::shared_ptr<Record> the_record = std::make_shared<Record>();
}

App* shared_app(const Context& context, std::string open_program) {
    // The initialiser runs once per process, so the arguments of later calls are ignored. A
    // failure is kept as well: later calls give null without another try.
    static std::optional<App> app = [&]() -> std::optional<App> {
        auto built = test_builder(the_record, std::move(open_program)).build(context);
        if (!built) {
            std::fprintf(stderr, "the test application cannot be built: %s\n", built.error().full().c_str());
            return std::nullopt;
        }
        if (auto started = built->start(); !started) {
            std::fprintf(stderr, "the test application cannot start: %s\n", started.error().full().c_str());
            return std::nullopt;
        }
        for (const auto& w : built->windows()) {
            if (!wait_loaded(w)) {
                std::fprintf(stderr, "the page of window %s did not load\n", w.label().c_str());
                return std::nullopt;
            }
        }
        // Moved into the static optional, so the pointer given out stays the same until the
        // process exits.
        return std::move(*built);
    }();
    return app ? &*app : nullptr;
}

// Returned unlocked; hold its mutex while reading the lists, as the handlers do when writing.
Record& shared_record() { return *the_record; }

}  // namespace webshell::testing
