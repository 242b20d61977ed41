#include "asset_protocol.hpp"

#include "csp.hpp"

namespace webshell {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool is_html(const Asset& asset) { return asset.mime.starts_with("text/html"); }

}  // namespace

const Asset* resolve_asset(const AssetProvider& assets, std::string_view request_path) {
    auto end = request_path.find_first_of("?#");
    std::string path = percent_decode(request_path.substr(0, end));
    std::string_view rel = path;
    while (rel.starts_with('/')) rel.remove_prefix(1);
    while (rel.ends_with('/')) rel.remove_suffix(1);
    if (rel.empty()) rel = "index.html";

    std::string key = "/" + std::string(rel);
    for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        if (const Asset* asset = assets.find(candidate)) return asset;
    }
    return nullptr;
}

AssetResponse serve_asset(const Context& context, std::string_view request_path, const Nonces& nonces) {
    const Asset* asset = resolve_asset(context.assets, request_path);
    if (asset == nullptr) return {404, "text/plain", "not found", {}};
    auto body = AssetProvider::unpack(*asset);
    if (!body) return {500, "text/plain", "the embedded asset " + std::string(asset->key) + " is corrupt", {}};

    AssetResponse out{200, std::string(asset->mime), std::move(*body), {}};
    if (is_html(*asset) && !context.config.csp.empty()) {
        auto hashes = context.assets.hash_sources(asset->key);
        out.policy = extend_policy(context.config.csp, {nonces.script, nonces.style, hashes});
    }
    return out;
}

}  // namespace webshell
