/*
 * Parses and validates the application configuration JSON into an AppSettings that the generator
 * can print as C++ source without checking it again. read_app_config stops at the first error;
 * most errors carry the position of the offending JSON value or key. The field table drives the
 * window part: it decides which keys a window record may hold, how check_field tests each value,
 * and in which order the settings are stored. Accepted window values are kept as JSON values
 * rather than converted, and generate.cpp later turns them into initialisers by the same
 * FieldKind.
 */
#include "config.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#include "json_util.hpp"

namespace webshell::tool {

namespace json = orv::json;

namespace {

constexpr WindowField k_window_fields[] = {
    {"label", FieldKind::text},
    {"url", FieldKind::text},
    {"title", FieldKind::text},
    {"width", FieldKind::integer},
    {"height", FieldKind::integer},
    {"min_width", FieldKind::optional_integer},
    {"min_height", FieldKind::optional_integer},
    {"max_width", FieldKind::optional_integer},
    {"max_height", FieldKind::optional_integer},
    {"x", FieldKind::optional_integer},
    {"y", FieldKind::optional_integer},
    {"center", FieldKind::boolean},
    {"create", FieldKind::boolean},
    {"visible", FieldKind::boolean},
    {"resizable", FieldKind::boolean},
    {"maximizable", FieldKind::boolean},
    {"minimizable", FieldKind::boolean},
    {"closable", FieldKind::boolean},
    {"decorations", FieldKind::boolean},
    {"shadow", FieldKind::boolean},
    {"fullscreen", FieldKind::boolean},
    {"maximized", FieldKind::boolean},
    {"transparent", FieldKind::boolean},
    {"always_on_top", FieldKind::boolean},
    {"always_on_bottom", FieldKind::boolean},
    {"visible_on_all_workspaces", FieldKind::boolean},
    {"focus", FieldKind::boolean},
    {"focusable", FieldKind::boolean},
    {"skip_taskbar", FieldKind::boolean},
    {"content_protected", FieldKind::boolean},
    {"drag_drop", FieldKind::boolean},
    {"incognito", FieldKind::boolean},
    {"zoom_hotkeys", FieldKind::boolean},
    {"browser_extensions", FieldKind::boolean},
    {"use_https_scheme", FieldKind::boolean},
    {"javascript", FieldKind::boolean},
    {"devtools", FieldKind::optional_boolean},
    {"theme", FieldKind::theme},
    {"user_agent", FieldKind::text},
};

// Window labels double as capability patterns, so they may not hold pattern characters.
bool valid_label(std::string_view s) {
    // An empty label is refused explicitly, because all_of is true for an empty range. The ASCII
    // ranges are spelled out so the result does not depend on the locale.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    });
}

orv::Result<void> check_field(const WindowField& f, const json::Value& v) {
    switch (f.kind) {
    case FieldKind::text:
        if (auto r = json::read_string(v); !r) return orv::fail(r.error());
        if (f.name == "label" && !valid_label(v.text)) {
            return orv::fail(json::error_at(v.position, "invalid window label \"" + v.text + "\""));
        }
        return {};
    case FieldKind::integer:
    case FieldKind::optional_integer: {
        // Null is accepted only for the optional kinds and is printed as std::nullopt; for a plain
        // integer such as `width` it goes on to read_i64.
        if (f.kind == FieldKind::optional_integer && v.is_null()) return {};
        auto n = json::read_i64(v);
        if (!n) return orv::fail(n.error());
        // Only `x` and `y` may be negative: -200 passes for `x` but fails for `min_width`, whose
        // lower bound is 0. The upper bound of 100000 is shared.
        bool position = f.name == "x" || f.name == "y";
        if (*n > 100000 || *n < (position ? -100000 : 0)) {
            return orv::fail(json::error_at(v.position, "out of range for `" + std::string(f.name) + "`"));
        }
        return {};
    }
    case FieldKind::boolean:
    case FieldKind::optional_boolean:
        if (f.kind == FieldKind::optional_boolean && v.is_null()) return {};
        if (auto r = json::read_bool(v); !r) return orv::fail(r.error());
        return {};
    case FieldKind::theme:
        // The text is pasted unquoted after `webshell::Theme::` in the generated source, so only
        // these exact, lower-case words may pass.
        if (v.type != json::Type::string || (v.text != "system" && v.text != "light" && v.text != "dark")) {
            return orv::fail(json::invalid_type(v, "\"system\", \"light\" or \"dark\""));
        }
        return {};
    }
    return {};
}

// Turns one JSON object into sorted settings. Only `label` is mandatory; other fields left out are
// simply absent from the result, so the generated initialiser does not mention them.
orv::Result<WindowSettings> read_window(const json::Value& v) {
    if (v.type != json::Type::object) {
        return orv::fail(json::invalid_type(v, "a window record"));
    }
    WindowSettings w;
    std::set<std::string> seen;
    for (const auto& m : v.members) {
        auto f = std::find_if(std::begin(k_window_fields), std::end(k_window_fields),
                              [&](const WindowField& f) { return f.name == m.key; });
        if (f == std::end(k_window_fields)) {
            return orv::fail(json::error_at(m.key_position, "unknown field `" + m.key + "` of a window record"));
        }
        // A repeated key would otherwise yield two designated initialisers for one member, which
        // does not compile.
        if (!seen.insert(m.key).second) {
            return orv::fail(json::error_at(m.key_position, "duplicate field `" + m.key + "`"));
        }
        if (auto r = check_field(*f, m.value); !r) return orv::fail(r.error());
        // The pointer refers to the static table, so it stays valid after this function returns;
        // the JSON value is copied out of the document.
        w.settings.emplace_back(&*f, m.value);
    }
    if (!seen.contains("label")) {
        return orv::fail(json::error_at(v.position, "a window record needs `label`"));
    }
    // Both pointers point into the same array, so comparing them gives table order whatever order
    // the JSON used: `url` written before `label` still ends up after it.
    std::sort(w.settings.begin(), w.settings.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return w;
}

// major.minor.patch, decimal, no leading zeros, nothing else.
bool read_semver(std::string_view s, std::uint64_t (&parts)[3]) {
    // Each round parses the front of `s` and then cuts it off together with its dot. With "1.2"
    // the second round finds no dot and fails; with "1.2.3-beta" the last number stops at "-",
    // short of the end, and fails too.
    for (int i = 0; i < 3; ++i) {
        std::size_t end = i < 2 ? s.find('.') : s.size();
        // A single "0" is allowed, so "0.1.0" passes while "01.1.0" does not.
        if (end == std::string_view::npos || end == 0 || (end > 1 && s[0] == '0')) {
            return false;
        }
        // from_chars takes no leading sign or space for an unsigned type and reports a number too
        // large for 64 bits through `ec`.
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + end, parts[i]);
        if (ec != std::errc() || ptr != s.data() + end) {
            return false;
        }
        s.remove_prefix(i < 2 ? end + 1 : end);
    }
    return true;
}

// An absent optional key gives an empty string, so callers cannot tell it from a key set to "". A
// key that is present must pass read_string even when it is optional.
orv::Result<std::string> text_field(const json::Value& doc, std::string_view key, bool required) {
    const json::Value* v = doc.find(key);
    if (v == nullptr) {
        if (required) {
            return orv::fail(json::error_at(doc.position, "missing field `" + std::string(key) + "`"));
        }
        return std::string();
    }
    return json::read_string(*v);
}

}  // namespace

std::span<const WindowField> window_fields() { return k_window_fields; }

orv::Result<AppSettings> read_app_config(std::string_view text, const std::filesystem::path& folder) {
    auto doc = json::parse(text);
    if (!doc) {
        return orv::fail(doc.error());
    }
    // Unknown top-level keys are refused before anything is read, so a new setting has to be added
    // to this list as well as to the code below.
    if (auto r = only_keys(*doc, "the application configuration",
                           {"product_name", "version", "identifier", "package_name", "authors",
                            "description", "csp", "global_api", "frontend", "capabilities", "icons",
                            "windows"});
        !r) {
        return orv::fail(r.error());
    }
    AppSettings app;
    app.folder = folder;
    std::pair<std::string_view, std::string*> texts[] = {
        {"product_name", &app.product_name}, {"version", &app.version},
        {"identifier", &app.identifier},     {"package_name", &app.package_name},
        {"authors", &app.authors},           {"description", &app.description},
        {"csp", &app.csp}};
    for (auto [key, target] : texts) {
        bool required = key == "product_name" || key == "version" || key == "identifier";
        auto s = text_field(*doc, key, required);
        if (!s) return orv::fail(s.error());
        *target = std::move(*s);
    }
    std::uint64_t parts[3] = {};
    if (!read_semver(app.version, parts)) {
        // find cannot return null here, because `version` was required in the loop above.
        return orv::fail(json::error_at(doc->find("version")->position,
                                        "the version \"" + app.version + "\" is not a semantic version"));
    }
    app.major = parts[0];
    app.minor = parts[1];
    app.patch = parts[2];
    if (const json::Value* g = doc->find("global_api")) {
        auto b = json::read_bool(*g);
        if (!b) return orv::fail(b.error());
        app.global_api = *b;
    }
    auto frontend = text_field(*doc, "frontend", true);
    if (!frontend) return orv::fail(frontend.error());
    // An absolute `frontend` replaces `folder` under the rules of path's operator/.
    // lexically_normal works on the text alone: "/app" with "../ui/./dist" becomes "/ui/dist",
    // whether or not it exists.
    app.frontend = (folder / *frontend).lexically_normal();
    std::pair<std::string_view, std::vector<std::filesystem::path>*> lists[] = {
        {"capabilities", &app.capabilities}, {"icons", &app.icons}};
    for (auto [key, target] : lists) {
        if (const json::Value* v = doc->find(key)) {
            auto s = read_strings(*v);
            if (!s) return orv::fail(s.error());
            for (const auto& p : *s) {
                target->push_back((folder / p).lexically_normal());
            }
        }
    }
    if (const json::Value* w = doc->find("windows")) {
        if (w->type != json::Type::array) {
            return orv::fail(json::invalid_type(*w, "a list of window records"));
        }
        // Labels must be unique across the whole list; read_window sees one record at a time and
        // cannot check that.
        std::set<std::string> labels;
        for (const auto& item : w->items) {
            auto win = read_window(item);
            if (!win) return orv::fail(win.error());
            // read_window has already insisted on a `label`, so the lookup succeeds. The reference
            // points into the parsed document, not into `win`, so moving `win` below leaves it
            // intact.
            const std::string& label = item.find("label")->text;
            if (!labels.insert(label).second) {
                return orv::fail(json::error_at(item.position, "repeated window label \"" + label + "\""));
            }
            app.windows.push_back(std::move(*win));
        }
    }
    return app;
}

}  // namespace webshell::tool
