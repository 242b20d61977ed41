#pragma once
// The permission lists of the framework and its plug-ins, and the resolution of an
// application's capability files against them into the table the runtime checks.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/base/error.hpp"

namespace webshell::tool {

struct ListPermission {
    std::string identifier;                  // "allow-open-url"
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::vector<std::string> scope_allow;    // a URL scope the permission itself carries
    std::vector<std::string> scope_deny;
};

struct PermissionListData {
    std::string plugin;                      // "window": command keys are "plugin:window|..."
    std::string prefix;                      // "core:window": permission references are "core:window:..."
    std::vector<std::string> default_set;    // local identifiers or full references
    std::vector<std::string> commands;
    std::vector<ListPermission> permissions; // the allow/deny pairs first, then the extra ones
};

// Reads the framework's permission data file; every command gets its allow- and deny-
// permission ("allow-" + the name with "-" for "_").
orv::Result<std::vector<PermissionListData>> read_permission_lists(std::string_view json);

struct GrantEntry {
    bool local_only = true;
    std::string window_pattern;
    std::string webview_pattern;
    std::string scope_key;
    friend bool operator==(const GrantEntry&, const GrantEntry&) = default;
};

struct ScopeEntry {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct ResolvedTable {
    std::map<std::string, std::vector<GrantEntry>> allowed;  // by command key
    std::map<std::string, std::vector<GrantEntry>> denied;
    std::map<std::string, ScopeEntry> scopes;                // by scope key
    std::map<std::string, ScopeEntry> global_scopes;         // by plug-in name
};

// Resolves capability files (their texts, with a name for error messages) against the lists.
orv::Result<ResolvedTable> resolve_capabilities(
    const std::vector<PermissionListData>& lists,
    const std::vector<std::pair<std::string, std::string>>& capabilities);

}  // namespace webshell::tool
