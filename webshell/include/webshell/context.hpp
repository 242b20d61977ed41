#pragma once
// The application context: everything the runtime needs to know about an application
// before its first window exists. The build-time tool writes it as constant data
// (see webshell_add_context in webshell/cmake/Webshell.cmake); nothing in it is
// constructed at run time, so it can be read from any thread without locks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

enum class Theme { system, light, dark };

// One window record of the configuration. Sizes are logical pixels; an absent
// optional means "not set" (the system or the toolkit decides).
struct WindowConfig {
    std::string_view label;                // required; also the name capabilities match
    std::string_view url = "index.html";   // page of the application's origin
    std::string_view title = "webshell";
    int width = 800;
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    std::optional<int> max_width;
    std::optional<int> max_height;
    std::optional<int> x;                  // position; unset lets the system place it
    std::optional<int> y;
    bool center = false;
    bool create = true;                    // created when the event loop starts
    bool visible = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool focus = true;                     // focused at creation
    bool focusable = true;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool drag_drop = true;                 // the framework handles files dropped on the window
    bool incognito = false;                // false: web-site data persists across runs
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
    bool use_https_scheme = false;         // false: the plain local origin
    bool javascript = true;
    std::optional<bool> devtools;          // unset: the framework's default
    Theme theme = Theme::system;
    std::string_view user_agent;           // empty: the web view's own
};

struct AppConfig {
    std::string_view product_name;
    std::string_view version;              // text form of PackageInfo::version
    std::string_view identifier;           // reverse-domain application identifier
    std::string_view csp;                  // the content-security policy of HTML pages
    bool global_api = false;               // inject the global page API into every page
    std::span<const WindowConfig> windows;
};

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
};

struct PackageInfo {
    std::string_view name;
    SemVer version;
    std::string_view version_text;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

// One embedded file of the frontend folder.
struct Asset {
    std::string_view key;                  // "/" + its path below the frontend folder
    std::string_view mime;                 // content type by extension
    std::string_view brotli;               // the stored bytes, a Brotli stream
    std::size_t size = 0;                  // unpacked size
    std::span<const std::string_view> hash_sources;  // an HTML page's own inline scripts
};

// Lookup of the embedded assets through a perfect-hash table: the key's bucket gives a
// displacement seed, the seed gives the slot, and the slot's asset is compared with the
// key, so any key finds its asset in one probe and a foreign key finds nothing.
class AssetProvider {
public:
    constexpr AssetProvider() = default;
    constexpr AssetProvider(std::span<const Asset> assets, std::span<const std::uint32_t> seeds,
                            std::span<const std::int32_t> slots, std::uint32_t hash_key,
                            std::span<const std::string_view> every_page)
        : assets_(assets), seeds_(seeds), slots_(slots), hash_key_(hash_key),
          every_page_(every_page) {}

    // The asset record of `key`, or null when the table has no such key.
    const Asset* find(std::string_view key) const;
    // The unpacked bytes of `key`, or nothing when the table has no such key (or its
    // stored stream is corrupt).
    std::optional<std::string> get(std::string_view key) const;
    // Every asset, in the tool's order; unpack one with unpack().
    std::span<const Asset> all() const { return assets_; }
    static std::optional<std::string> unpack(const Asset& asset);
    // The hash sources for every page followed by those of the page `html_key`.
    std::vector<std::string_view> hash_sources(std::string_view html_key) const;
    std::span<const std::string_view> every_page_hash_sources() const { return every_page_; }

    // The hash used by the table; the build-time tool uses the same function.
    static constexpr std::uint32_t hash(std::string_view key, std::uint32_t seed) {
        // FNV-1a started from the seed, then a final avalanche so that neighbouring
        // seeds give unrelated slots.
        std::uint32_t h = 2166136261u ^ (seed * 0x9e3779b9u);
        for (char c : key) {
            h ^= static_cast<unsigned char>(c);
            h *= 16777619u;
        }
        h ^= h >> 16;
        h *= 0x85ebca6bu;
        h ^= h >> 13;
        h *= 0xc2b2ae35u;
        h ^= h >> 16;
        return h;
    }

private:
    std::span<const Asset> assets_;
    std::span<const std::uint32_t> seeds_;   // one per bucket
    std::span<const std::int32_t> slots_;    // asset index per slot, -1 when empty
    std::uint32_t hash_key_ = 0;
    std::span<const std::string_view> every_page_;
};

// A permission list of the framework or of a plug-in, as compiled in.
struct Permission {
    std::string_view identifier;           // "allow-open-url", "deny-hide", ...
    std::span<const std::string_view> commands_allow;
    std::span<const std::string_view> commands_deny;
};

struct PermissionSet {
    std::string_view identifier;           // "default"
    std::span<const std::string_view> permissions;  // permission or set identifiers
};

struct PermissionList {
    std::string_view plugin;               // "core", "window", "opener", ...
    std::span<const PermissionSet> sets;
    std::span<const Permission> permissions;
};

// One grant of a command to callers: from local content only or not, and in windows
// whose label matches a glob pattern (or web views matching the web-view pattern).
struct Grant {
    bool local_only = true;
    std::string_view window_pattern;
    std::string_view webview_pattern;      // empty: none
    std::string_view scope_key;            // empty: the grant carries no scope
};

struct CommandGrants {
    std::string_view key;                  // "plugin:<plugin>|<command>"
    std::span<const Grant> grants;
};

// A URL scope: an address passes when no deny entry and at least one allow entry match.
// Entries are glob patterns over the whole address ("*" any run, "?" one character).
struct UrlScope {
    std::string_view key;
    std::span<const std::string_view> allow;
    std::span<const std::string_view> deny;
};

// The outcome of a permission check: the matching grant, or the not-allowed error.
struct Decision {
    const Grant* grant = nullptr;          // null: refused
    std::string error;                     // the not-allowed error text when refused
    explicit operator bool() const { return grant != nullptr; }
};

class PermissionAuthority {
public:
    constexpr PermissionAuthority() = default;
    // `allowed`, `denied` and `scopes` are sorted by key (the tool writes them so).
    constexpr PermissionAuthority(std::span<const PermissionList> lists,
                                  std::span<const CommandGrants> allowed,
                                  std::span<const CommandGrants> denied,
                                  std::span<const UrlScope> scopes,
                                  std::span<const UrlScope> global_scopes, bool has_app_acl)
        : lists_(lists), allowed_(allowed), denied_(denied), scopes_(scopes),
          global_scopes_(global_scopes), has_app_acl_(has_app_acl) {}

    // Whether a command is subject to the check at all: only "plugin:" commands are,
    // unless the application brought a permission list of its own.
    bool checks(std::string_view command) const;
    // Checks a "plugin:x|y" call from `window` (`is_local`: from the application's own
    // content). A command outside the check is allowed with a grant of no scope.
    Decision check(std::string_view command, std::string_view window, bool is_local) const;
    // The scope a grant names; null when it names none.
    const UrlScope* scope(std::string_view key) const;
    // Whether `url` passes for a call of `command` under `grant`: no deny entry of the
    // grant's scope or of the plug-in's global scope (keyed by the plug-in's name) matches,
    // and an allow entry of either does.
    bool url_allowed(std::string_view command, const Grant& grant, std::string_view url) const;

    std::span<const PermissionList> lists() const { return lists_; }
    std::span<const CommandGrants> allowed() const { return allowed_; }
    std::span<const CommandGrants> denied() const { return denied_; }
    std::span<const UrlScope> scopes() const { return scopes_; }
    std::span<const UrlScope> global_scopes() const { return global_scopes_; }
    bool has_app_acl() const { return has_app_acl_; }

private:
    std::span<const PermissionList> lists_;
    std::span<const CommandGrants> allowed_;
    std::span<const CommandGrants> denied_;
    std::span<const UrlScope> scopes_;
    std::span<const UrlScope> global_scopes_;
    bool has_app_acl_ = false;
};

// Glob match of a whole text: "*" any run of characters, "?" any one character.
bool glob_match(std::string_view pattern, std::string_view text);

// An RGBA image, 8 bits per channel, rows from the top, no padding.
struct IconImage {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;    // width * height * 4 bytes
};

struct Context {
    AppConfig config;
    AssetProvider assets;
    PackageInfo package;
    PermissionAuthority permissions;
    std::optional<IconImage> default_window_icon;
};

}  // namespace webshell
