// The opener plug-in: addresses and paths go to the system's handler, started detached.

#include "webshell/opener.hpp"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace webshell::opener {

namespace {

// Gives the page functions to open addresses and paths, and runs the native side of those
// requests. The injected script turns each function call, and clicks on links meant for outside
// the web view, into a plug-in command. Opener::invoke receives the command, reads its argument,
// refuses a caller-chosen program and, for addresses, asks the permissions. Addresses are then
// checked for a scheme and paths for existence before launch passes them as a single argument to
// the program set in options_. Every recognised command is answered exactly once through its
// responder, on failure too.
constexpr std::string_view script = R"js((() => {
  const i = window.__WEBSHELL_INTERNALS__;
  if (!i || window.__WEBSHELL_OPENER__) return;
  const openUrl = (url) => i.invoke('plugin:opener|open_url', { url: String(url) });
  const opener = Object.freeze({
    openUrl,
    openPath: (path) => i.invoke('plugin:opener|open_path', { path: String(path) }),
    revealItemInDir: (path) => i.invoke('plugin:opener|reveal_item_in_dir', { path: String(path) }),
  });
  Object.defineProperty(window, '__WEBSHELL_OPENER__', { value: opener });
  if (window.__WEBSHELL__) window.__WEBSHELL__.opener = opener;

  // Links that ask for a new browsing context, or that are clicked with Ctrl or
  // Shift, open in the system's handler instead of inside the web view. Registered
  // on the window, so that the page's own handlers run first and can claim the click.
  const external = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    const path = typeof e.composedPath === 'function' ? e.composedPath() : [];
    const link = path.find((n) => n instanceof Element && n.matches('a[href], area[href]')) ||
                 (e.target instanceof Element ? e.target.closest('a[href], area[href]') : null);
    if (!link) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch { return; }
    if (!external.has(url.protocol)) return;
    const target = (link.getAttribute('target') || '').trim().toLowerCase();
    const newContext = target !== '' && target !== '_self' && target !== '_parent' && target !== '_top';
    if (!newContext && !e.ctrlKey && !e.shiftKey) return;
    e.preventDefault();
    openUrl(url.href).catch((err) => console.warn('opener:', err));
  });
})();
)js";

// Starts `program argument` in a session of its own; the intermediate child that
// GLib uses is reaped at once, so the program outlives nobody's wait.
orv::Result<void> spawn_detached(const std::string& program, const std::string& argument) {
    // The array borrows both strings, which outlive the spawn call. No shell is involved, so
    // spaces or quotes in the argument reach the program unchanged as one word.
    const char* argv[] = {program.c_str(), argument.c_str(), nullptr};
    GError* error = nullptr;
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                          G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL);
    // The callback runs in the child between fork and exec, so setsid takes effect before the
    // program starts. A failed exec is reported here as well, but success only means that the
    // program started, not that it could open the argument.
    gboolean ok = g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, flags,
                                [](gpointer) { setsid(); }, nullptr, nullptr, &error);
    if (!ok) {
        // Copied before the error is freed, because the message belongs to it.
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return orv::fail("Unable to run " + program + ": " + message);
    }
    return {};
}

// Reads a required string argument. On nullopt the call has already been rejected, so the caller
// must return without answering again.
std::optional<std::string> string_arg(Invoke& call, std::string_view key) {
    const orv::json::Value* v = call.args.find(key);
    if (!v) {
        call.responder.reject(invalid_args_message(call.command, key, missing_key(call.command, key)));
        return std::nullopt;
    }
    auto text = orv::json::read_string(*v);
    if (!text) {
        call.responder.reject(invalid_args_message(call.command, key, text.error()));
        return std::nullopt;
    }
    return *text;
}

// Checks only the form of the scheme: a letter, then letters, digits, "+", "-" or "." up to the
// first colon. "mailto:a" passes; "/tmp/a:b" fails on its first character and "a/b:c" on the
// slash. Empty text has no colon and fails before url[0] is read.
bool has_scheme(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!is_alpha(url[0])) return false;
    for (char c : url.substr(0, colon))
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

std::string_view Opener::page_script() const { return script; }

orv::Result<void> Opener::launch(const std::string& argument) const { return spawn_detached(options_.program, argument); }

orv::Result<void> Opener::open_url(std::string_view url) const {
    // An address always starts with its scheme, so it can never pass for an option.
    if (!has_scheme(url)) return orv::fail("Unable to open " + std::string(url) + ": not an absolute address");
    return launch(std::string(url));
}

namespace {

// The path made absolute and normal, when it exists; `verb` words the failure.
orv::Result<std::filesystem::path> existing(const std::filesystem::path& path, std::string_view verb) {
    std::error_code ec;
    // Normalising is purely textual: with /home/u as the working directory, "docs/../a.txt"
    // becomes "/home/u/a.txt", and symbolic links are not resolved. The leading slash also keeps a
    // relative name such as "-x" from being read as an option.
    auto absolute = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec || !std::filesystem::exists(absolute, ec)) {
        // exists() leaves ec clear when the path is simply not there, so that case needs its own
        // text.
        std::string why = ec ? ec.message() : std::strerror(ENOENT);
        return orv::fail("Unable to " + std::string(verb) + " " + path.string() + ": " + why);
    }
    return absolute;
}

}  // namespace

orv::Result<void> Opener::open_path(const std::filesystem::path& path) const {
    auto absolute = existing(path, "open");
    if (!absolute) return orv::fail(absolute.error());
    return launch(absolute->string());
}

orv::Result<void> Opener::reveal_item_in_dir(const std::filesystem::path& path) const {
    auto absolute = existing(path, "reveal");
    if (!absolute) return orv::fail(absolute.error());
    // Opens the containing folder without selecting the item: "/tmp/a.txt" launches "/tmp".
    return launch(absolute->parent_path().string());
}

// True means that the command was recognised and answered, even when refused; false leaves it
// unanswered for the caller to deal with.
bool Opener::invoke(PluginCall& call) {
    Invoke& in = call.invoke;
    if (call.command == "open_url") {
        auto url = string_arg(in, "url");
        if (!url) return true;
        // An absent or null "with" is accepted; any other value is refused rather than ignored, so
        // the page is not misled about which program runs.
        if (const auto* with = in.args.find("with"); with && !with->is_null()) {
            in.responder.reject("Not allowed to choose the program that opens " + *url);
            return true;
        }
        // Must come before open_url, which checks only the scheme's form and knows nothing of the
        // grant.
        if (!call.app.context().permissions.url_allowed(in.command, call.grant, *url)) {
            in.responder.reject("Not allowed to open url " + *url);
            return true;
        }
        auto r = open_url(*url);
        if (r) in.responder.resolve_null(); else in.responder.reject(r.error().full());
        return true;
    }
    if (call.command == "open_path" || call.command == "reveal_item_in_dir") {
        auto path = string_arg(in, "path");
        if (!path) return true;
        if (const auto* with = in.args.find("with"); with && !with->is_null()) {
            in.responder.reject("Not allowed to choose the program that opens " + *path);
            return true;
        }
        auto r = call.command == "open_path" ? open_path(*path) : reveal_item_in_dir(*path);
        if (r) in.responder.resolve_null(); else in.responder.reject(r.error().full());
        return true;
    }
    return false;
}

std::unique_ptr<Plugin> plugin(Options options) { return std::make_unique<Opener>(std::move(options)); }

// Null when the app's "opener" plug-in is absent or of another type, so callers must test the
// result.
const Opener* of(const App& app) { return dynamic_cast<const Opener*>(app.plugin("opener")); }

}  // namespace webshell::opener
