#pragma once
// The application configuration file as the tool reads it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane/base/json.hpp"

namespace webshell::tool {

enum class FieldKind { text, integer, optional_integer, boolean, optional_boolean, theme };

struct WindowField {
    std::string_view name;  // the JSON key and the WindowConfig member
    FieldKind kind;
};

// The settable members of webshell::WindowConfig, in declaration order.
std::span<const WindowField> window_fields();

// One window: the given settings, in declaration order, as (field, JSON value).
struct WindowSettings {
    std::vector<std::pair<const WindowField*, orv::json::Value>> settings;
};

struct AppSettings {
    std::filesystem::path folder;           // the configuration file's folder
    std::string product_name;
    std::string version;
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string identifier;
    std::string package_name;
    std::string authors;
    std::string description;
    std::string csp;
    bool global_api = false;
    std::filesystem::path frontend;         // absolute
    std::vector<std::filesystem::path> capabilities;
    std::vector<std::filesystem::path> icons;
    std::vector<WindowSettings> windows;
};

orv::Result<AppSettings> read_app_config(std::string_view text, const std::filesystem::path& folder);

}  // namespace webshell::tool
