// The command bridge: page calls in through the script message handler, answers
// out through its reply, and events out to the pages' listeners.

#include "core.hpp"

namespace webshell {

namespace detail {

namespace {

// Pastes `json` in as it is, so the caller must have checked it: "5" gives {"ok":true,"value":5}.
std::string envelope_ok(std::string_view json) {
    std::string out;
    orv::json::Writer w(out);
    w.begin_object().key("ok").boolean(true).key("value").raw(json).end_object();
    return out;
}

std::string envelope_error(std::string_view message) {
    std::string out;
    orv::json::Writer w(out);
    // The message is written as a JSON string, so it may hold quotes or line breaks.
    w.begin_object().key("ok").boolean(false).key("error").string(message).end_object();
    return out;
}

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

// "file/saved" passes, while "file saved" fails at the space and an empty name is refused.
bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// A required argument, read by `read`; rejects the call naming the key when it fails.
template <class F>
auto argument(Invoke& call, std::string_view key, F read) -> std::optional<typename decltype(read(call.args))::value_type> {
    // An empty result means that the call has already been rejected, so callers just return and
    // must not answer again.
    const orv::json::Value* v = call.args.find(key);
    if (!v) {
        call.responder.reject(invalid_args_message(call.command, key, missing_key(call.command, key)));
        return std::nullopt;
    }
    auto r = read(*v);
    if (!r) {
        call.responder.reject(invalid_args_message(call.command, key, r.error()));
        return std::nullopt;
    }
    return std::move(*r);
}

// Keeps the contract of argument(): nullopt comes only after a rejection.
std::optional<std::string> event_argument(Invoke& call) {
    auto event = argument(call, "event", orv::json::read_string);
    if (!event) return std::nullopt;
    if (!valid_event_name(*event)) {
        call.responder.reject("invalid event name \"" + *event +
                              "\": only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed");
        return std::nullopt;
    }
    return event;
}

// Reads the value without testing it, so it may be called for a success only; the `answer` lambda
// in core_command() sees to that.
std::string size_json(const orv::Result<Size>& s) {
    std::string out;
    orv::json::Writer w(out);
    w.begin_object().key("width").integer(s->width).key("height").integer(s->height).end_object();
    return out;
}

std::string bool_json(bool b) { return b ? "true" : "false"; }

}  // namespace

// ---- Reply ----

void Reply::answer(std::string envelope) {
    // The exchange lets exactly one answer through, even when several threads try at once; later
    // ones are dropped.
    if (answered.exchange(true)) return;
    // The work gets plain pointers and not `this`, because the Reply may be gone when it runs.
    // They stay valid because the destructor releases them through the same queue, which keeps its
    // order.
    WebKitScriptMessageReply* r = reply;
    JSCContext* js = context;
    queue->post([r, js, envelope = std::move(envelope)] {
        // Made in the context the call came in: the engine serialises the value
        // there, and a value of any other context corrupts its heap.
        JSCValue* value = jsc_value_new_string(js, envelope.c_str());
        webkit_script_message_reply_return_value(r, value);
        g_object_unref(value);
    });
}

// Runs when the last Responder lets go. A command that dropped its call without answering gets an
// error here, so the page does not wait forever.
Reply::~Reply() {
    if (!answered) answer(envelope_error("Command " + command + " ended without an answer"));
    WebKitScriptMessageReply* r = reply;
    JSCContext* js = context;
    // Both are let go on the main thread, after the answer posted above.
    queue->post([r, js] {
        webkit_script_message_reply_unref(r);
        if (js) g_object_unref(js);
    });
}

// ---- calls in ----

bool Core::on_message(WindowImpl& w, JSCValue* message, WebKitScriptMessageReply* script_reply) {
    // Created before the message is looked at, so that each early return below has a way to
    // answer.
    auto reply = std::make_shared<Reply>();
    reply->queue = queue;
    // The extra references on the reply and its context let a command answer after this handler
    // has returned. The destructor of Reply gives both back.
    reply->reply = webkit_script_message_reply_ref(script_reply);
    reply->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    Responder responder(reply);

    if (!jsc_value_is_string(message)) {
        responder.reject("invalid IPC message: not a string");
        return true;
    }
    char* text = jsc_value_to_string(message);
    auto parsed = orv::json::parse(text ? text : "");
    g_free(text);
    const orv::json::Value* cmd = parsed ? parsed->find("cmd") : nullptr;
    const orv::json::Value* args = parsed ? parsed->find("args") : nullptr;
    // A failed parse leaves `cmd` and `args` null, and the order of the tests keeps them from
    // being read in that case.
    if (!parsed || parsed->type != orv::json::Type::object || !cmd || cmd->type != orv::json::Type::string || !args ||
        args->type != orv::json::Type::object) {
        responder.reject("invalid IPC message: expected {\"cmd\": string, \"args\": object}");
        return true;
    }
    // Used in the messages for a command that never answers or whose answer is not JSON.
    reply->command = cmd->text;

    const char* uri = webkit_web_view_get_uri(w.view);
    std::string_view address = uri ? uri : "";
    // Either the origin itself or something below it. The added slash matters: without it, a
    // longer host name that begins with the same letters would count as local too.
    bool is_local = address == app_origin || address.starts_with(std::string(app_origin) + "/");

    Invoke call{cmd->text, orv::json::canonical(*args), window_handle(w.label), responder};
    dispatch(call, w, is_local);
    // True tells WebKit that the message is taken; the answer itself may come later through the
    // reference held above.
    return true;
}

// Decides who handles a call: the permission check comes first, then "plugin:" commands go to the
// framework or a plug-in, and the rest go to the application's handler. A command that the
// authority does not check goes on with a null grant.
void Core::dispatch(Invoke& call, WindowImpl& w, bool is_local) {
    const auto& authority = context->permissions;
    const Grant* grant = nullptr;
    if (authority.checks(call.command)) {
        Decision decision = authority.check(call.command, w.label, is_local);
        if (!decision) {
            call.responder.reject(decision.error);
            return;
        }
        grant = decision.grant;
    }

    try {
        constexpr std::string_view prefix = "plugin:";
        if (std::string_view name = call.command; name.starts_with(prefix)) {
            name.remove_prefix(prefix.size());
            // "plugin:event|listen" splits into "event" and "listen". Without a bar the whole rest
            // is the plug-in name and the command stays empty, which ends as not found.
            auto bar = name.find('|');
            std::string_view plugin_name = name.substr(0, bar);
            std::string_view command = bar == std::string_view::npos ? std::string_view{} : name.substr(bar + 1);
            bool taken = false;
            // Plug-in commands run only with a grant, so one that the authority does not check is
            // answered as not found. This also makes the later `*grant` valid.
            if (bar != std::string_view::npos && grant) {
                // The framework's names come first; Builder::build() refuses plug-ins that carry
                // one, so the two cannot compete.
                if (core_command(plugin_name, command, call, w)) {
                    taken = true;
                } else {
                    App handle = app();
                    for (auto& plugin : plugins) {
                        if (plugin->name() != plugin_name) continue;
                        PluginCall pc{handle, command, call, *grant};
                        taken = plugin->invoke(pc);
                        break;
                    }
                }
            }
            if (!taken) call.responder.reject(not_found(call.command));
            return;
        }
        // A handler that returns false did not know the command.
        if (!handler || !handler(call)) call.responder.reject(not_found(call.command));
    } catch (const std::exception& e) {
        // Turns an exception into a rejection before it can reach WebKit's C code. If the command
        // had already answered, Reply::answer() drops this one.
        call.responder.reject(e.what());
    }
}

// The framework's own commands that pages use: events and read-only window queries.
bool Core::core_command(std::string_view plugin, std::string_view command, Invoke& call, WindowImpl& w) {
    // True means that the call has been answered, be it by a rejection; false means that the
    // command is unknown and still unanswered.
    if (plugin == "event") {
        if (command == "listen") {
            auto event = event_argument(call);
            if (!event) return true;
            auto id = argument(call, "handler", orv::json::read_i64);
            if (!id) return true;
            // The page chooses the id, and deliver() sends it back with each event. Using an id
            // again replaces its earlier event.
            w.listeners[*id] = *event;
            call.responder.resolve(std::to_string(*id));
            return true;
        }
        if (command == "unlisten") {
            auto event = event_argument(call);
            if (!event) return true;
            auto id = argument(call, "eventId", orv::json::read_i64);
            if (!id) return true;
            auto it = w.listeners.find(*id);
            // Removed only when the id and the event both match; otherwise nothing changes and the
            // call still succeeds.
            if (it != w.listeners.end() && it->second == *event) w.listeners.erase(it);
            call.responder.resolve_null();
            return true;
        }
        if (command == "emit") {
            auto event = event_argument(call);
            if (!event) return true;
            const orv::json::Value* payload = call.args.find("payload");
            // Reaches the listeners of all windows, the calling one included. A missing payload is
            // sent as null.
            deliver(*event, payload ? orv::json::write(*payload) : "null");
            call.responder.resolve_null();
            return true;
        }
        return false;
    }
    if (plugin == "window") {
        // The calling window, or the one named by "label".
        std::string label = w.label;
        // A label of null counts as left out and means the calling window.
        if (const orv::json::Value* v = call.args.find("label"); v && !v->is_null()) {
            auto named = orv::json::read_string(*v);
            if (!named) {
                call.responder.reject(invalid_args_message(call.command, "label", named.error()));
                return true;
            }
            label = *named;
        }
        Window target = window_handle(label);
        // `write` turns a successful result into JSON text and is not called for a failed one.
        auto answer = [&](auto result, auto write) {
            if (result)
                call.responder.resolve(write(result));
            else
                call.responder.reject(result.error().plain());
        };
        if (command == "title") {
            answer(target.title(), [](const orv::Result<std::string>& t) {
                std::string out;
                // Titles are free text, so they are quoted and escaped to be valid JSON.
                orv::json::write_string(out, *t);
                return out;
            });
            return true;
        }
        if (command == "inner_size") {
            answer(target.inner_size(), size_json);
            return true;
        }
        if (command == "outer_size") {
            answer(target.outer_size(), size_json);
            return true;
        }
        if (command == "is_visible") {
            answer(target.is_visible(), [](const orv::Result<bool>& b) { return bool_json(*b); });
            return true;
        }
        if (command == "is_minimized") {
            answer(target.is_minimized(), [](const orv::Result<bool>& b) { return bool_json(*b); });
            return true;
        }
        if (command == "is_maximized" || command == "is_focused" || command == "is_fullscreen") {
            // These states are read straight from the window's record, which is possible because
            // page calls arrive on the main thread.
            WindowImpl* t = find_window(label);
            if (!t) {
                call.responder.reject(window_gone(label));
                return true;
            }
            bool value = command == "is_maximized" ? t->maximized : command == "is_focused" ? t->focused : t->fullscreen;
            call.responder.resolve(bool_json(value));
            return true;
        }
        if (command == "scale_factor") {
            WindowImpl* t = find_window(label);
            if (!t) {
                call.responder.reject(window_gone(label));
                return true;
            }
            // GTK gives a whole number here, whose plain digits are already JSON.
            call.responder.resolve(std::to_string(gtk_widget_get_scale_factor(GTK_WIDGET(t->window))));
            return true;
        }
        if (command == "get_all_windows") {
            std::string out;
            orv::json::Writer list(out);
            list.begin_array();
            for (const auto& [l, unused] : windows) list.string(l);
            list.end_array();
            call.responder.resolve(out);
            return true;
        }
        return false;
    }
    return false;
}

// ---- events out ----

void Core::deliver(std::string_view event, const std::string& payload) {
    // Each window gets at most one script call per event, carrying the ids of all its listeners
    // for that name. Windows without a view or a matching listener are skipped.
    for (auto& [label, w] : windows) {
        if (!w->view) continue;
        std::string message;
        orv::json::Writer m(message);
        m.begin_object().key("ids").begin_array();
        bool any = false;
        for (const auto& [id, name] : w->listeners) {
            if (name != event) continue;
            m.integer(id);
            any = true;
        }
        // Listeners 3 and 7 of "saved" with the payload 5 give
        // {"ids":[3,7],"event":"saved","payload":5}. The payload goes in raw, so callers must pass
        // valid JSON.
        m.end_array().key("event").string(event).key("payload").raw(payload).end_object();
        if (!any) continue;
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
        // Handed over as a named argument and not pasted into the script, so the text needs no
        // escaping for JavaScript.
        g_variant_builder_add(&args, "{sv}", "message", g_variant_new_string(message.c_str()));
        static constexpr char body[] =
            "const m = JSON.parse(message);"
            "window.__WEBSHELL_INTERNALS__.dispatch(m.ids, m.event, m.payload);";
        webkit_web_view_call_async_javascript_function(w->view, body, -1, g_variant_builder_end(&args), nullptr,
                                                       nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace detail

std::string invalid_args_message(std::string_view command, std::string_view key, const orv::Error& why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + why.full();
}

orv::Error missing_key(std::string_view command, std::string_view key) {
    return orv::Error("command " + std::string(command) + " missing required key " + std::string(key));
}

// ---- Responder ----

void Responder::resolve(std::string json) const {
    // envelope_ok() pastes the text in unchecked, so a malformed answer would make the whole reply
    // unreadable for the page. It is reported as an error instead.
    if (!orv::json::parse(json)) {
        reply_->answer(detail::envelope_error("the answer of command " + reply_->command + " is not JSON"));
        return;
    }
    reply_->answer(detail::envelope_ok(json));
}

void Responder::reject(std::string message) const { reply_->answer(detail::envelope_error(message)); }

void Responder::respond(const orv::Result<std::string>& result) const {
    if (result)
        resolve(*result);
    else
        reject(result.error().plain());
}

// True as soon as an answer has been accepted, which may be before the main thread has sent it to
// the page.
bool Responder::answered() const { return reply_->answered; }

}  // namespace webshell
