#pragma once
// The settings as the page sees them (the view) and changes them (the update).
//
//   co_await load_settings(ctx.runtime.blocking(), ctx.state.paths)   // the effective settings
//   settings_view_to_json(view)                                        // "get_settings"'s result
//   settings_update_arg(*args.find("update"))                          // "save_settings"'s argument
//
// Login client IDs are checked with desktop::check_user_login_client_id
// (orvane/desktop/client_id.hpp); the built-in stack domain is
// desktop::default_stack_domain (orvane/desktop/config.hpp).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio.hpp>

#include "orvane/base/error.hpp"
#include "orvane/base/json.hpp"
#include "orvane/desktop/paths.hpp"

namespace orv::app {

struct SettingsView {
    std::optional<std::string> login_client_id;  // "loginClientId"
    std::optional<std::string> stack_domain;     // "stackDomain"
    std::string default_stack_domain;            // "defaultStackDomain", never null
    std::optional<std::string> tenant;           // "tenant": the login client ID's tenant part
    std::optional<std::int64_t> proxy_http_port; // "proxyHttpPort"
    std::optional<std::string> log_level;        // "logLevel"
    std::vector<std::string> managed;            // "managed": which of the four the managed file fixes
    friend bool operator==(const SettingsView&, const SettingsView&) = default;
};

// One layered load (environment snapshot, then the three files), then a second read
// of ManagedSettings.json for `managed`. File reads run on `blocking`, the runtime's
// pool for blocking work. Errors come unchanged from the load or the second read
// ("Unable to read <path>" over its cause). A login client ID that does not parse
// is no error: `tenant` is null. Nothing is cached; `paths` must outlive the await.
asio::awaitable<Result<SettingsView>> load_settings(asio::thread_pool& blocking, const desktop::DesktopPaths& paths);

// The names whose flag is set, in the given order.
std::vector<std::string> managed_field_names(const std::array<std::pair<std::string_view, bool>, 4>& fields);

// Compact JSON, keys in the order of SettingsView, unset values as null.
std::string settings_view_to_json(SettingsView view);
void write_proxy_http_port_field(json::Writer& w, const std::optional<std::int64_t>& port);
void write_managed_field(json::Writer& w, const std::vector<std::string>& managed);

// The argument "update" of "save_settings". Texts are kept exactly as sent.
struct SettingsUpdate {
    std::optional<std::string> login_client_id;   // "loginClientId"
    std::optional<std::string> stack_domain;      // "stackDomain"
    std::optional<std::uint16_t> proxy_http_port; // "proxyHttpPort"
    std::optional<std::string> log_level;         // "logLevel"
    friend bool operator==(const SettingsUpdate&, const SettingsUpdate&) = default;
};

inline constexpr std::string_view settings_update_expecting = "struct SettingsUpdate";

// From the generic JSON value as the command bridge hands it (object keys in byte
// order, one entry per key): an object (unknown keys skipped, null = absent), an
// array of exactly the four fields in order, or else a type error. The error carries
// the JSON reader's message; the caller makes it the argument error of "update".
Result<SettingsUpdate> settings_update_arg(const json::Value& update);
Result<SettingsUpdate> visit_settings_update_map(const json::Value& object);
Result<SettingsUpdate> visit_settings_update_seq(const json::Value& array);

}  // namespace orv::app
