#pragma once
// What the application's origin answers for a path: the lookup rules of the
// embedded assets, their content types and, for pages, the extended policy.

#include <string>
#include <string_view>

#include "webshell/context.hpp"

namespace webshell {

// The asset a request path names: the path itself, then with ".html", then with
// "/index.html", and last "/index.html"; an empty path is "index.html". The path is
// as it appears in the address (percent-encoded, query and fragment allowed).
const Asset* resolve_asset(const AssetProvider& assets, std::string_view request_path);

struct AssetResponse {
    int status = 200;
    std::string mime;
    std::string body;
    std::string policy;  // Content-Security-Policy; empty when none is sent
};

struct Nonces {
    std::string script;
    std::string style;
};

AssetResponse serve_asset(const Context& context, std::string_view request_path, const Nonces& nonces);

}  // namespace webshell
