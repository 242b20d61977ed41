/*
 * Turns permission lists and capability files, both JSON text, into one table of grants and
 * scopes. The lists are read first, and each command yields an allow and a deny permission; then
 * every capability is resolved against them by a single Resolver, which expands each reference
 * into permissions and adds their commands to the table. References are found by list prefix, so
 * the lookup depends on the prefixes being unique, which reading the lists enforces. The first
 * error ends the work and is returned in place of a partial result.
 */
#include "capability.hpp"

#include <algorithm>
#include <set>

#include "json_util.hpp"

namespace webshell::tool {

namespace json = orv::json;

namespace {

// Used for permission identifiers; the command itself keeps its underscores. "open_url" becomes
// "open-url" here, which gives "allow-open-url".
std::string dashed(std::string_view command) {
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

// `plugin` and `prefix` are required; the other members may be absent and then leave their vectors
// empty. Names in `default` are not checked here but when a capability refers to the set.
orv::Result<PermissionListData> read_list(const json::Value& v) {
    if (auto r = only_keys(v, "a permission list", {"plugin", "prefix", "default", "commands", "extra"}); !r) {
        return orv::fail(r.error());
    }
    PermissionListData list;
    const json::Value* plugin = v.find("plugin");
    const json::Value* prefix = v.find("prefix");
    if (plugin == nullptr || prefix == nullptr) {
        return orv::fail(json::error_at(v.position, "a permission list needs `plugin` and `prefix`"));
    }
    auto p = json::read_string(*plugin);
    auto x = json::read_string(*prefix);
    if (!p || !x) {
        // When both are wrong, the error of `plugin` is reported.
        return orv::fail(p ? x.error() : p.error());
    }
    list.plugin = *p;
    list.prefix = *x;
    if (const json::Value* d = v.find("default")) {
        auto s = read_strings(*d);
        if (!s) return orv::fail(s.error());
        list.default_set = std::move(*s);
    }
    if (const json::Value* c = v.find("commands")) {
        auto s = read_strings(*c);
        if (!s) return orv::fail(s.error());
        list.commands = std::move(*s);
    }
    for (const auto& command : list.commands) {
        // The braces follow the field order of ListPermission: identifier, allowed commands,
        // denied commands, then the two scopes. "set_title" gives "allow-set-title" with the
        // command in the second field and "deny-set-title" with it in the third. Reordering the
        // struct would silently swap their meaning.
        list.permissions.push_back({"allow-" + dashed(command), {command}, {}, {}, {}});
        list.permissions.push_back({"deny-" + dashed(command), {}, {command}, {}, {}});
    }
    // Extra permissions go after the generated ones. lookup takes the first match, so an extra one
    // that repeats a generated identifier is not reached.
    if (const json::Value* e = v.find("extra")) {
        if (e->type != json::Type::array) {
            return orv::fail(json::invalid_type(*e, "a list of permissions"));
        }
        for (const auto& item : e->items) {
            if (auto r = only_keys(item, "a permission", {"identifier", "commands_allow", "commands_deny", "allow", "deny"}); !r) {
                return orv::fail(r.error());
            }
            ListPermission perm;
            const json::Value* id = item.find("identifier");
            if (id == nullptr) {
                return orv::fail(json::error_at(item.position, "a permission needs `identifier`"));
            }
            auto s = json::read_string(*id);
            if (!s) return orv::fail(s.error());
            perm.identifier = *s;
            // Pairs each JSON key with the field it fills, so that one loop reads all four. A
            // missing key leaves its field empty.
            std::pair<const char*, std::vector<std::string>*> parts[] = {
                {"commands_allow", &perm.commands_allow}, {"commands_deny", &perm.commands_deny},
                {"allow", &perm.scope_allow}, {"deny", &perm.scope_deny}};
            for (auto& [name, target] : parts) {
                if (const json::Value* f = item.find(name)) {
                    auto strings = read_strings(*f);
                    if (!strings) return orv::fail(strings.error());
                    *target = std::move(*strings);
                }
            }
            list.permissions.push_back(std::move(perm));
        }
    }
    return list;
}

// Points into the vector of lists, which must stay alive and unchanged while targets are in use.
struct Target {
    const PermissionListData* list = nullptr;
    const ListPermission* permission = nullptr;  // null: the list's default set
};

// "core:window:allow-hide" names the permission "allow-hide" of the list with prefix
// "core:window"; "<prefix>:default" names its default set.
std::optional<Target> lookup(const std::vector<PermissionListData>& lists, std::string_view ref) {
    for (const auto& list : lists) {
        // The length test guarantees at least one character after the colon and makes the index in
        // the next condition valid. With prefix "core:window" (11 characters), "core:window:" has
        // 12 and is skipped.
        if (ref.size() <= list.prefix.size() + 1 || !ref.starts_with(list.prefix) ||
            ref[list.prefix.size()] != ':') {
            continue;
        }
        std::string_view rest = ref.substr(list.prefix.size() + 1);
        // A further colon means the reference belongs to a list with a longer prefix. For
        // "core:window:allow-hide", a list with prefix "core" leaves "window:allow-hide" and is
        // passed over, whatever the order of the lists.
        if (rest.find(':') != std::string_view::npos) {
            continue;
        }
        // Tested before the permissions, so "default" is in effect a reserved identifier.
        if (rest == "default") {
            return Target{&list, nullptr};
        }
        for (const auto& perm : list.permissions) {
            if (perm.identifier == rest) {
                return Target{&list, &perm};
            }
        }
        // The search can stop here: the prefix has to be everything before the last colon, and
        // prefixes are unique, so no later list can match.
        return std::nullopt;
    }
    return std::nullopt;
}

// One instance serves all capabilities of a call, so grants and scopes accumulate in its table.
// The lists are held by reference and must outlive it.
struct Resolver {
    const std::vector<PermissionListData>& lists;
    ResolvedTable table;

    // Every permission a reference stands for, sets expanded (cycles refused).
    orv::Result<void> expand(std::string_view ref, std::vector<Target>& out,
                             std::vector<std::string>& stack) {
        auto target = lookup(lists, ref);
        if (!target) {
            return orv::fail("Unknown permission " + std::string(ref));
        }
        // A plain permission ends the recursion. It is appended even when already present;
        // repeated grants are dropped later by add_grant.
        if (target->permission != nullptr) {
            out.push_back(*target);
            return {};
        }
        // The stack holds the sets being expanded now, not every set seen. Two sets may therefore
        // both include a third, while a set that leads back to itself is refused instead of
        // recursing without end.
        if (std::find(stack.begin(), stack.end(), ref) != stack.end()) {
            return orv::fail("Permission set " + std::string(ref) + " includes itself");
        }
        stack.emplace_back(ref);
        for (const auto& entry : target->list->default_set) {
            // A name without a colon is local to its list: "allow-hide" in the list "core:window"
            // becomes "core:window:allow-hide". One with a colon is taken as a full reference,
            // which lets a default set include permissions or sets of other lists.
            std::string full = entry.find(':') == std::string::npos
                                   ? target->list->prefix + ":" + entry
                                   : entry;
            if (auto r = expand(full, out, stack); !r) {
                return r;
            }
        }
        // Taken off once the set is done, so that a later sibling may include it again. After an
        // error the stack is left as it is, and the caller discards it.
        stack.pop_back();
        return {};
    }

    static void add_grant(std::vector<GrantEntry>& grants, GrantEntry g) {
        // Equality covers the scope key too, so the same window granted the same command under two
        // scopes keeps both entries.
        if (std::find(grants.begin(), grants.end(), g) == grants.end()) {
            grants.push_back(std::move(g));
        }
    }

    // Adds one capability to the table. Grants of earlier entries are already in the table when a
    // later entry fails, which does no harm because resolve_capabilities then returns the error
    // and drops the table.
    orv::Result<void> capability(const json::Value& v) {
        if (auto r = only_keys(v, "a capability",
                               {"identifier", "description", "windows", "webviews", "remote", "permissions"});
            !r) {
            return r;
        }
        std::vector<std::string> windows, webviews;
        if (const json::Value* w = v.find("windows")) {
            auto s = read_strings(*w);
            if (!s) return orv::fail(s.error());
            windows = std::move(*s);
        }
        if (const json::Value* w = v.find("webviews")) {
            auto s = read_strings(*w);
            if (!s) return orv::fail(s.error());
            webviews = std::move(*s);
        }
        if (const json::Value* r = v.find("remote")) {
            auto s = read_strings(*r);
            if (!s) return orv::fail(s.error());
            // Grants to remote content would let any page the window shows call the
            // framework; the runtime offers local content only.
            if (!s->empty()) {
                return orv::fail(json::error_at(r->position, "remote addresses are not supported"));
            }
        }
        // Grants are made per pattern, so without patterns the permissions would be read and then
        // grant nothing.
        if (windows.empty() && webviews.empty()) {
            return orv::fail(json::error_at(v.position, "a capability needs `windows` or `webviews`"));
        }
        // An empty window pattern is how a grant for a webview marks the window as not named, so a
        // label may not be empty.
        for (const auto& label : windows) {
            if (label.empty()) {
                return orv::fail(json::error_at(v.position, "an empty window pattern"));
            }
        }
        const json::Value* perms = v.find("permissions");
        if (perms == nullptr || perms->type != json::Type::array) {
            return orv::fail(json::error_at(v.position, "a capability needs a list of `permissions`"));
        }
        for (const auto& entry : perms->items) {
            std::string ref;
            ScopeEntry scope;
            // An entry is either a bare reference or an object that adds its own scope to the
            // reference. A bare one leaves `scope` empty.
            if (entry.type == json::Type::string) {
                ref = entry.text;
            } else {
                if (auto r = only_keys(entry, "a permission entry", {"identifier", "allow", "deny"}); !r) {
                    return r;
                }
                const json::Value* id = entry.find("identifier");
                if (id == nullptr) {
                    return orv::fail(json::error_at(entry.position, "a permission entry needs `identifier`"));
                }
                auto s = json::read_string(*id);
                if (!s) return orv::fail(s.error());
                ref = *s;
                // The pairs are copied, but each target is a pointer, so the strings still end up
                // in `scope`.
                for (auto [name, target] : {std::pair{"allow", &scope.allow}, std::pair{"deny", &scope.deny}}) {
                    if (const json::Value* f = entry.find(name)) {
                        auto strings = read_strings(*f);
                        if (!strings) return orv::fail(strings.error());
                        *target = std::move(*strings);
                    }
                }
            }
            std::vector<Target> targets;
            std::vector<std::string> stack;
            if (auto r = expand(ref, targets, stack); !r) {
                // expand knows only the reference, so the position in the file is added here.
                return orv::fail(json::error_at(entry.position, r.error().message()));
            }
            bool scoped = !scope.allow.empty() || !scope.deny.empty();
            for (const Target& t : targets) {
                // The pointer is set for every target, because expand replaces a default set by
                // its members and does not put the set itself in the output.
                const ListPermission& p = *t.permission;
                bool has_commands = !p.commands_allow.empty() || !p.commands_deny.empty();
                bool carries = !p.scope_allow.empty() || !p.scope_deny.empty();
                std::string scope_key;
                // With commands, a scope gets its own key and is tied to these grants. Without
                // commands, it goes to the plug-in as a whole. With no scope at all, the key stays
                // empty and the grants are unscoped.
                if (has_commands && (scoped || carries)) {
                    // Numbered by the scopes stored so far: "scope-0", then "scope-1". Scopes are
                    // not removed and the table is shared by all capabilities, so no key repeats.
                    // A set of three permissions with commands under one scoped entry takes three
                    // keys.
                    scope_key = "scope-" + std::to_string(table.scopes.size());
                    ScopeEntry& s = table.scopes[scope_key];
                    s.allow = p.scope_allow;
                    s.deny = p.scope_deny;
                    // The scope of the entry adds to the one the permission carries and does not
                    // replace it.
                    s.allow.insert(s.allow.end(), scope.allow.begin(), scope.allow.end());
                    s.deny.insert(s.deny.end(), scope.deny.begin(), scope.deny.end());
                } else if (!has_commands && (scoped || carries)) {
                    // A scope without commands widens every command of its plug-in.
                    ScopeEntry& s = table.global_scopes[t.list->plugin];
                    // Appended, not assigned, because several permissions and capabilities may
                    // contribute to the same plug-in.
                    s.allow.insert(s.allow.end(), p.scope_allow.begin(), p.scope_allow.end());
                    s.allow.insert(s.allow.end(), scope.allow.begin(), scope.allow.end());
                    s.deny.insert(s.deny.end(), p.scope_deny.begin(), p.scope_deny.end());
                    s.deny.insert(s.deny.end(), scope.deny.begin(), scope.deny.end());
                }
                auto grants_for = [&](std::map<std::string, std::vector<GrantEntry>>& into,
                                      const std::vector<std::string>& commands) {
                    for (const auto& command : commands) {
                        // For plug-in "window" and command "hide" the key is "plugin:window|hide",
                        // with the command spelled as in the list, underscores included.
                        auto& grants = into["plugin:" + t.list->plugin + "|" + command];
                        for (const auto& w : windows) {
                            // Windows and webviews give separate grants, each with the other
                            // pattern empty. One window "a" and one webview "b" make two entries,
                            // not one that requires both. The first field is true because remote
                            // content was refused above.
                            add_grant(grants, {true, w, {}, scope_key});
                        }
                        for (const auto& w : webviews) {
                            add_grant(grants, {true, {}, w, scope_key});
                        }
                    }
                };
                grants_for(table.allowed, p.commands_allow);
                // Denials are recorded beside the allowances and do not remove them, so a command
                // may appear in both maps; whoever reads the table has to weigh the two.
                grants_for(table.denied, p.commands_deny);
            }
        }
        return {};
    }
};

}  // namespace

orv::Result<std::vector<PermissionListData>> read_permission_lists(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc) {
        return orv::fail(doc.error());
    }
    if (auto r = only_keys(*doc, "a permission data file", {"lists"}); !r) {
        return orv::fail(r.error());
    }
    const json::Value* lists = doc->find("lists");
    if (lists == nullptr || lists->type != json::Type::array) {
        return orv::fail(json::error_at(doc->position, "the permission data needs a list of `lists`"));
    }
    std::vector<PermissionListData> out;
    // lookup stops at the first list whose prefix fits, so a second list with the same prefix
    // would be unreachable.
    std::set<std::string> prefixes;
    for (const auto& item : lists->items) {
        auto list = read_list(item);
        if (!list) {
            return orv::fail(list.error());
        }
        if (!prefixes.insert(list->prefix).second) {
            return orv::fail(json::error_at(item.position, "repeated permission list " + list->prefix));
        }
        out.push_back(std::move(*list));
    }
    return out;
}

orv::Result<ResolvedTable> resolve_capabilities(
    const std::vector<PermissionListData>& lists,
    const std::vector<std::pair<std::string, std::string>>& capabilities) {
    // Created once, outside the loop, so that scope numbers and the check for repeated grants span
    // all capabilities.
    Resolver resolver{lists, {}};
    for (const auto& [name, text] : capabilities) {
        auto doc = json::parse(text);
        if (!doc) {
            // The name serves error messages alone; it does not enter the table.
            return orv::fail(doc.error().context("Unable to read capability " + name));
        }
        if (auto r = resolver.capability(*doc); !r) {
            return orv::fail(r.error().context("Unable to resolve capability " + name));
        }
    }
    // The explicit move is needed because a member of a local object is not moved from
    // automatically on return; without it all four maps would be copied.
    return std::move(resolver.table);
}

}  // namespace webshell::tool
