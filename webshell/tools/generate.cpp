#include "generate.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <brotli/encode.h>

#include "html.hpp"
#include "mime.hpp"
#include "sha256.hpp"

namespace webshell::tool {

namespace fs = std::filesystem;

namespace {

orv::Result<std::string> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        return orv::fail("Unable to read " + p.string());
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool is_html(std::string_view key) { return key.ends_with(".html") || key.ends_with(".htm"); }
bool is_script(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

orv::Result<std::string> compress(std::string_view bytes, std::string_view mime) {
    bool text = mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml";
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                               text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        return orv::fail("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

// A C++ string literal of any bytes, as a string_view with its exact length.
std::string literal(std::string_view bytes) {
    std::string out = "std::string_view{\"";
    std::size_t line = 0;
    for (unsigned char c : bytes) {
        if (line > 100) {
            out += "\"\n    \"";
            line = 0;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            line += 2;
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
            ++line;
        } else {
            // Three octal digits always, so a following digit is never swallowed.
            char buf[5] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7)), 0};
            out += buf;
            line += 4;
        }
    }
    out += "\", " + std::to_string(bytes.size()) + "}";
    return out;
}

class Writer {
public:
    std::string out;
    int next = 0;

    std::string name(std::string_view base) { return std::string(base) + "_" + std::to_string(next++); }

    // An array of string_views; returns the span expression for it.
    std::string strings(const std::vector<std::string>& items) {
        if (items.empty()) {
            return "{}";
        }
        std::string n = name("text");
        out += "constexpr std::string_view " + n + "[] = {\n";
        for (const auto& s : items) {
            out += "    " + literal(s) + ",\n";
        }
        out += "};\n";
        return n;
    }

    template <class T>
    std::string numbers(std::string_view type, const std::vector<T>& items) {
        std::string n = name("data");
        out += "constexpr " + std::string(type) + " " + n + "[] = {";
        for (std::size_t i = 0; i < items.size(); ++i) {
            out += (i % 16 == 0 ? "\n    " : " ") + std::to_string(items[i]) + ",";
        }
        out += "\n};\n";
        return n;
    }
};

std::string boolean(bool b) { return b ? "true" : "false"; }

std::string window_value(const WindowField& f, const orv::json::Value& v) {
    switch (f.kind) {
    case FieldKind::text:
        return literal(v.text);
    case FieldKind::integer:
        return v.text;
    case FieldKind::optional_integer:
        return v.is_null() ? "std::nullopt" : v.text;
    case FieldKind::boolean:
        return boolean(v.boolean);
    case FieldKind::optional_boolean:
        return v.is_null() ? "std::nullopt" : boolean(v.boolean);
    case FieldKind::theme:
        return "webshell::Theme::" + v.text;
    }
    return {};
}

std::string grants(Writer& w, const std::map<std::string, std::vector<GrantEntry>>& table) {
    if (table.empty()) {
        return "{}";
    }
    std::string entries;
    for (const auto& [key, list] : table) {
        std::string g = w.name("grants");
        w.out += "constexpr webshell::Grant " + g + "[] = {\n";
        for (const auto& grant : list) {
            w.out += "    {" + boolean(grant.local_only) + ", " + literal(grant.window_pattern) + ", " +
                     literal(grant.webview_pattern) + ", " + literal(grant.scope_key) + "},\n";
        }
        w.out += "};\n";
        entries += "    {" + literal(key) + ", " + g + "},\n";
    }
    std::string n = w.name("commands");
    w.out += "constexpr webshell::CommandGrants " + n + "[] = {\n" + entries + "};\n";
    return n;
}

std::string scopes(Writer& w, const std::map<std::string, ScopeEntry>& table) {
    if (table.empty()) {
        return "{}";
    }
    std::string entries;
    for (const auto& [key, scope] : table) {
        std::string allow = w.strings(scope.allow);
        std::string deny = w.strings(scope.deny);
        entries += "    {" + literal(key) + ", " + allow + ", " + deny + "},\n";
    }
    std::string n = w.name("scopes");
    w.out += "constexpr webshell::UrlScope " + n + "[] = {\n" + entries + "};\n";
    return n;
}

std::string permission_lists(Writer& w, const std::vector<PermissionListData>& lists) {
    std::string entries;
    for (const auto& list : lists) {
        std::string commands = w.strings(list.commands);
        std::string perms;
        for (const auto& p : list.permissions) {
            auto span_of = [&](const std::vector<std::string>& names) -> std::string {
                if (names.empty()) {
                    return "{}";
                }
                // One-command permissions point into the list's command array.
                if (names.size() == 1) {
                    auto at = std::find(list.commands.begin(), list.commands.end(), names[0]);
                    if (at != list.commands.end()) {
                        return "std::span<const std::string_view>(&" + commands + "[" +
                               std::to_string(at - list.commands.begin()) + "], 1)";
                    }
                }
                return w.strings(names);
            };
            std::string allow = span_of(p.commands_allow);
            std::string deny = span_of(p.commands_deny);
            perms += "    {" + literal(p.identifier) + ", " + allow + ", " + deny + "},\n";
        }
        std::string perm_array = "{}";
        if (!list.permissions.empty()) {
            perm_array = w.name("permissions");
            w.out += "constexpr webshell::Permission " + perm_array + "[] = {\n" + perms + "};\n";
        }
        std::string defaults = w.strings(list.default_set);
        std::string sets = w.name("sets");
        w.out += "constexpr webshell::PermissionSet " + sets + "[] = {{\"default\", " + defaults + "}};\n";
        entries += "    {" + literal(list.plugin) + ", " + sets + ", " + perm_array + "},\n";
    }
    std::string n = w.name("lists");
    w.out += "constexpr webshell::PermissionList " + n + "[] = {\n" + entries + "};\n";
    return n;
}

}  // namespace

std::string asset_bytes(std::string_view key, std::string_view file, std::vector<std::string>& hash_sources) {
    if (!is_html(key)) {
        return std::string(file);
    }
    auto page = normalise_html(file);
    for (const auto& script : page.inline_scripts) {
        hash_sources.push_back(hash_source(script));
    }
    return std::move(page.html);
}

orv::Result<BuiltContext> build_context(const fs::path& config_file, const fs::path& permissions_file,
                                        int icon_size) {
    BuiltContext ctx;
    auto config_text = read_all(config_file);
    if (!config_text) return orv::fail(config_text.error());
    ctx.inputs.push_back(config_file);
    auto app = read_app_config(*config_text, config_file.parent_path());
    if (!app) return orv::fail(app.error().context("Unable to read " + config_file.string()));
    ctx.app = std::move(*app);

    std::error_code ec;
    if (!fs::is_directory(ctx.app.frontend, ec)) {
        return orv::fail("The frontend folder " + ctx.app.frontend.string() + " does not exist");
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(ctx.app.frontend, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    if (ec) {
        return orv::fail("Unable to list " + ctx.app.frontend.string() + ": " + ec.message());
    }
    for (const auto& file : files) {
        auto bytes = read_all(file);
        if (!bytes) return orv::fail(bytes.error());
        ctx.inputs.push_back(file);
        BuiltAsset a;
        a.key = "/" + file.lexically_relative(ctx.app.frontend).generic_string();
        a.mime = std::string(mime_type_for(a.key));
        std::string stored = asset_bytes(a.key, *bytes, a.hash_sources);
        if (is_script(a.key)) {
            ctx.every_page.push_back(hash_source(stored));
        }
        auto packed = compress(stored, a.mime);
        if (!packed) return orv::fail(packed.error().context("Unable to pack " + file.string()));
        a.brotli = std::move(*packed);
        a.size = stored.size();
        ctx.assets.push_back(std::move(a));
    }
    std::sort(ctx.assets.begin(), ctx.assets.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    std::sort(ctx.every_page.begin(), ctx.every_page.end());
    std::vector<std::string> keys;
    for (const auto& a : ctx.assets) keys.push_back(a.key);
    auto table = build_hash_table(keys);
    if (!table) return orv::fail("Unable to build the asset table");
    ctx.table = std::move(*table);

    auto lists_text = read_all(permissions_file);
    if (!lists_text) return orv::fail(lists_text.error());
    ctx.inputs.push_back(permissions_file);
    auto lists = read_permission_lists(*lists_text);
    if (!lists) return orv::fail(lists.error());
    ctx.lists = std::move(*lists);
    std::vector<std::pair<std::string, std::string>> capabilities;
    for (const auto& file : ctx.app.capabilities) {
        auto text = read_all(file);
        if (!text) return orv::fail(text.error());
        ctx.inputs.push_back(file);
        capabilities.emplace_back(file.string(), std::move(*text));
    }
    auto resolved = resolve_capabilities(ctx.lists, capabilities);
    if (!resolved) return orv::fail(resolved.error());
    ctx.permissions = std::move(*resolved);

    for (const auto& icon : ctx.app.icons) {
        if (icon.extension() != ".ico") continue;
        auto bytes = read_all(icon);
        if (!bytes) return orv::fail(bytes.error());
        ctx.inputs.push_back(icon);
        auto image = read_ico(*bytes, icon_size);
        if (image) {
            ctx.icon = std::move(*image);
        } else {
            // The windows and the tray then go without a default icon.
            ctx.warnings.push_back("no default window icon from " + icon.string() + ": " + image.error().full());
        }
        break;
    }
    return ctx;
}

std::string write_header(std::string_view name) {
    return "// Generated by webshell_context_tool. Do not edit.\n#pragma once\n\n"
           "#include <webshell/context.hpp>\n\n"
           "const webshell::Context& " + std::string(name) + "_context();\n";
}

std::string write_source(const BuiltContext& ctx, std::string_view name) {
    Writer w;
    const AppSettings& app = ctx.app;
    w.out = "// Generated by webshell_context_tool from " + (app.folder.filename().string()) +
            ". Do not edit.\n#include \"" + std::string(name) + "_context.hpp\"\n\n"
            "#include <cstdint>\n#include <optional>\n#include <span>\n#include <string_view>\n\n"
            "namespace {\n\n";

    std::string asset_entries;
    for (const auto& a : ctx.assets) {
        std::string hashes = w.strings(a.hash_sources);
        asset_entries += "    {" + literal(a.key) + ", " + literal(a.mime) + ",\n     " + literal(a.brotli) +
                         ",\n     " + std::to_string(a.size) + ", " + hashes + "},\n";
    }
    std::string assets = "{}";
    if (!ctx.assets.empty()) {
        assets = w.name("assets");
        w.out += "constexpr webshell::Asset " + assets + "[] = {\n" + asset_entries + "};\n";
    }
    std::string seeds = w.numbers("std::uint32_t", ctx.table.seeds);
    std::string slots = w.numbers("std::int32_t", ctx.table.slots);
    std::string every_page = w.strings(ctx.every_page);

    std::string lists = permission_lists(w, ctx.lists);
    std::string allowed = grants(w, ctx.permissions.allowed);
    std::string denied = grants(w, ctx.permissions.denied);
    std::string command_scopes = scopes(w, ctx.permissions.scopes);
    std::string global_scopes = scopes(w, ctx.permissions.global_scopes);

    std::string windows = "{}";
    if (!app.windows.empty()) {
        windows = w.name("windows");
        w.out += "constexpr webshell::WindowConfig " + windows + "[] = {\n";
        for (const auto& win : app.windows) {
            w.out += "    {\n";
            for (const auto& [field, value] : win.settings) {
                w.out += "        ." + std::string(field->name) + " = " + window_value(*field, value) + ",\n";
            }
            w.out += "    },\n";
        }
        w.out += "};\n";
    }

    std::string icon = "std::nullopt";
    if (ctx.icon) {
        std::string pixels = w.numbers("std::uint8_t", ctx.icon->pixels);
        icon = "webshell::IconImage{" + std::to_string(ctx.icon->width) + ", " +
               std::to_string(ctx.icon->height) + ", " + pixels + "}";
    }

    w.out += "\nconstinit const webshell::Context k_context{\n";
    w.out += "    webshell::AppConfig{" + literal(app.product_name) + ", " + literal(app.version) + ", " +
             literal(app.identifier) + ",\n        " + literal(app.csp) + ",\n        " +
             boolean(app.global_api) + ", " + windows + "},\n";
    w.out += "    webshell::AssetProvider(" + assets + ", " + seeds + ", " + slots + ", " +
             std::to_string(ctx.table.hash_key) + "u, " + every_page + "),\n";
    w.out += "    webshell::PackageInfo{" + literal(app.product_name) + ", {" + std::to_string(app.major) + ", " +
             std::to_string(app.minor) + ", " + std::to_string(app.patch) + "}, " + literal(app.version) + ", " +
             literal(app.authors) + ", " + literal(app.description) + ", " + literal(app.package_name) + "},\n";
    w.out += "    webshell::PermissionAuthority(" + lists + ", " + allowed + ", " + denied + ", " + command_scopes +
             ", " + global_scopes + ", false),\n";
    w.out += "    " + icon + ",\n};\n\n}  // namespace\n\n";
    w.out += "const webshell::Context& " + std::string(name) + "_context() { return k_context; }\n";
    return w.out;
}

}  // namespace webshell::tool
