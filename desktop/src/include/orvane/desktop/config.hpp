#pragma once
// The agent's layered settings as the desktop application reads them: the layer
// record and its JSON rules, the environment layer, the built-in defaults and the
// merge, and the layered load.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio.hpp>

#include "orvane/base/error.hpp"
#include "orvane/desktop/paths.hpp"
#include "orvane/layered_config/loader.hpp"
#include "orvane/platform/environment.hpp"

namespace orv::desktop {

// The service's host name when no layer sets a stack domain.
inline constexpr std::string_view default_stack_domain = "api.orvane.io";

// Every field is optional; unset means "left to the layers below".
struct DesktopProxyConfig {
    std::optional<std::int64_t> http_port;
    std::optional<std::int64_t> event_max_send_batch;
    friend bool operator==(const DesktopProxyConfig&, const DesktopProxyConfig&) = default;
};

struct DesktopTenantConfig {
    std::optional<std::string> stack_domain;
    std::optional<std::string> id;
    std::optional<std::string> login_client_id;
    std::optional<std::int64_t> ping_interval_secs;
    std::optional<std::int64_t> ping_timeout_secs;
    friend bool operator==(const DesktopTenantConfig&, const DesktopTenantConfig&) = default;
};

struct DesktopConfigLayer {
    std::optional<std::string> log_level;
    std::optional<DesktopProxyConfig> proxy;
    std::optional<DesktopTenantConfig> tenant;
    friend bool operator==(const DesktopConfigLayer&, const DesktopConfigLayer&) = default;
};

using layered_config::SettingsFiles;
using platform::EnvironmentMap;

// DefaultSettings.json and ManagedSettings.json in the machine folder, Settings.json
// in the user's Config folder.
SettingsFiles settings_files(const DesktopPaths& paths);

// A snapshot of the whole process environment.
EnvironmentMap collect_environment();

// One layer file's content. Each record is an object (unknown keys skipped, a
// repeated key refused, null = unset) or an array of exactly its fields in order;
// integers only as integer literals in the signed 64-bit range.
Result<DesktopConfigLayer> parse_config_layer(std::string_view bytes);

// The variable as text; nullopt when absent or not valid Unicode.
std::optional<std::string> env_string(const EnvironmentMap& env, std::string_view name);
// The integer text rule: an optional "+" or "-", then one or more ASCII digits, in
// range. The error is the reason ("invalid digit found in string", ...).
std::expected<std::int64_t, std::string> parse_env_integer(std::string_view text);
// Absent or not Unicode: nullopt. A value failing the rule:
// "Unable to parse <name>: <reason>".
Result<std::optional<std::int64_t>> env_i64(const EnvironmentMap& env, std::string_view name);
// The eight ORVANE_* variables; `proxy` and `tenant` are always present.
Result<DesktopTenantConfig> env_tenant_config(const EnvironmentMap& env);
Result<DesktopConfigLayer> env_config_layer(const EnvironmentMap& env);

// log_level "info", port 8000, batch 250, both ping settings 60.
DesktopConfigLayer builtin_defaults();
// Each field that `upper` sets replaces the one in `lower`; nothing is ever cleared.
void merge_layer(DesktopConfigLayer& lower, const DesktopConfigLayer& upper);
void merge_tenant_config(DesktopTenantConfig& lower, const DesktopTenantConfig& upper);

// The three operations the shared loader needs.
struct DesktopLayer {
    using Layer = DesktopConfigLayer;
    static Layer builtin_defaults() { return desktop::builtin_defaults(); }
    static void merge_layer(Layer& lower, const Layer& upper) { desktop::merge_layer(lower, upper); }
    static Result<Layer> parse_config_layer(std::string_view bytes) { return desktop::parse_config_layer(bytes); }
};

// File reads run on `blocking`, the runtime's pool for blocking work.
asio::awaitable<Result<std::optional<DesktopConfigLayer>>> read_layer_file(asio::thread_pool& blocking, Utf8Path path);
asio::awaitable<Result<DesktopConfigLayer>> load_config_layers(asio::thread_pool& blocking, SettingsFiles files,
                                                               DesktopConfigLayer env_layer,
                                                               std::optional<DesktopConfigLayer> extra);
// The environment layer first (its failure reads no file), then load_config_layers.
asio::awaitable<Result<DesktopConfigLayer>> load_desktop_config(asio::thread_pool& blocking, SettingsFiles files,
                                                                const EnvironmentMap& env,
                                                                std::optional<DesktopConfigLayer> extra);

}  // namespace orv::desktop
