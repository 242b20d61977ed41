#pragma once
// Builds an application context from a configuration and writes it out as C++ data.

#include <filesystem>
#include <string>
#include <vector>

#include "capability.hpp"
#include "config.hpp"
#include "icon.hpp"
#include "phf.hpp"

namespace webshell::tool {

struct BuiltAsset {
    std::string key;
    std::string mime;
    std::string brotli;
    std::size_t size = 0;
    std::vector<std::string> hash_sources;  // an HTML page's inline scripts
};

struct BuiltContext {
    AppSettings app;
    std::vector<BuiltAsset> assets;          // sorted by key
    HashTable table;
    std::vector<std::string> every_page;     // hash sources of the script files
    std::vector<PermissionListData> lists;
    ResolvedTable permissions;
    std::optional<Rgba> icon;
    std::vector<std::string> warnings;
    std::vector<std::filesystem::path> inputs;  // every file read, for the depfile
};

// The bytes an asset is stored from: HTML normalised, everything else unchanged.
// `hash_sources` receives an HTML page's inline-script hash sources.
std::string asset_bytes(std::string_view key, std::string_view file, std::vector<std::string>& hash_sources);

orv::Result<BuiltContext> build_context(const std::filesystem::path& config_file,
                                        const std::filesystem::path& permissions_file, int icon_size);

// The source file defining `const webshell::Context& <name>_context()`.
std::string write_source(const BuiltContext& context, std::string_view name);
std::string write_header(std::string_view name);

}  // namespace webshell::tool
