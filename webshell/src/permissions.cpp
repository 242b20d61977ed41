// Run-time side of the permission check; the table is resolved by the build.

#include "webshell/context.hpp"

#include <algorithm>

namespace webshell {

namespace {

// Binary search: the span must be sorted by key in string_view order, or entries that exist are
// missed. The pointer returned points into the table itself, and null means no such key.
template <class T>
const T* find_key(std::span<const T> sorted, std::string_view key) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                               [](const T& entry, std::string_view k) { return entry.key < k; });
    // lower_bound gives the first entry not less than the key, which may be a different one, hence
    // the comparison.
    return it != sorted.end() && it->key == key ? &*it : nullptr;
}

// An empty pattern counts as not set. The explicit test matters because glob_match("", "") is
// true, so an unset pattern would otherwise match an empty label.
bool grant_matches(const Grant& grant, std::string_view window, bool is_local) {
    if (grant.local_only && !is_local) {
        return false;
    }
    // The runtime gives one label per call: a window's web view carries the window's label.
    return (!grant.window_pattern.empty() && glob_match(grant.window_pattern, window)) ||
           (!grant.webview_pattern.empty() && glob_match(grant.webview_pattern, window));
}

// "plugin:event|listen" gives "event"; a command without the prefix gives an empty name. The
// result is a view into the caller's text.
std::string_view plugin_of(std::string_view command) {
    constexpr std::string_view prefix = "plugin:";
    if (!command.starts_with(prefix)) {
        return {};
    }
    // Without a '|', find returns npos and substr keeps all that remains.
    command.remove_prefix(prefix.size());
    return command.substr(0, command.find('|'));
}

bool any_match(std::span<const std::string_view> patterns, std::string_view url) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](std::string_view p) { return glob_match(p, url); });
}

}  // namespace

// The whole text must match, not a part of it. No character counts as a separator, so a star runs
// across '/' too.
bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one back-track point: linear in practice, no recursion.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // Lets the last star take one more character and tries again behind it. With "a*c" and
            // "abcc", the star first takes nothing, then "b", then "bc", and the final "c"
            // matches.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up; stars left over may stand for nothing, anything else left in the
    // pattern is a mismatch.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// Plug-in commands are checked in every case, the application's own only when it has an access
// list.
bool PermissionAuthority::checks(std::string_view command) const {
    return has_app_acl_ || command.starts_with("plugin:");
}

Decision PermissionAuthority::check(std::string_view command, std::string_view window,
                                    bool is_local) const {
    // Static, because the decision returned carries its address out of this call.
    static constexpr Grant unchecked{};
    if (!checks(command)) {
        return Decision{&unchecked, {}};
    }
    auto refused = [&] {
        return Decision{nullptr, std::string(command) + " not allowed on window \"" +
                                     std::string(window) + "\""};
    };
    // Denials are looked at before grants, so one matching denial outweighs any number of grants.
    if (const CommandGrants* denied = find_key(denied_, command)) {
        for (const Grant& g : denied->grants) {
            if (grant_matches(g, window, is_local)) {
                return refused();
            }
        }
    }
    // The first matching grant wins. The caller gets that very entry, and its scope_key later
    // selects the scope in url_allowed, so the order of grants matters.
    if (const CommandGrants* allowed = find_key(allowed_, command)) {
        for (const Grant& g : allowed->grants) {
            if (grant_matches(g, window, is_local)) {
                return Decision{&g, {}};
            }
        }
    }
    return refused();
}

const UrlScope* PermissionAuthority::scope(std::string_view key) const {
    return key.empty() ? nullptr : find_key(scopes_, key);
}

// Joins the grant's own scope with the plug-in's global one. A denial in either refuses the URL,
// whichever of them allows it; with no scope at all, nothing is allowed.
bool PermissionAuthority::url_allowed(std::string_view command, const Grant& grant,
                                      std::string_view url) const {
    const UrlScope* own = scope(grant.scope_key);
    const UrlScope* global = find_key(global_scopes_, plugin_of(command));
    for (const UrlScope* s : {own, global}) {
        if (s != nullptr && any_match(s->deny, url)) {
            return false;
        }
    }
    return (own != nullptr && any_match(own->allow, url)) ||
           (global != nullptr && any_match(global->allow, url));
}

}  // namespace webshell
