/*
 * Builds configuration layers from JSON, the environment and built-in values, and merges them
 * field by field, the upper layer winning wherever it sets something. An unset field means that
 * the layer has no say, so the readers keep absence apart from a value. load_desktop_config builds
 * the environment layer, then passes it with the file paths and an optional extra layer to the
 * shared loader, which uses DesktopLayer for defaults, parsing and merging. Failures travel up as
 * results, and the first one ends the work.
 */
#include "orvane/desktop/config.hpp"

#include <limits>

#include "orvane/base/json.hpp"

namespace orv::desktop {

namespace {

using json::Value;

// `T` is deduced from both the field and the reader, so pairing a field with a reader of another
// type does not compile. On an error the field keeps its old value.
template <class T>
Result<void> set_optional(std::optional<T>& field, const Value& v, Result<T> (*read)(const Value&)) {
    auto r = json::read_optional(v, read);
    if (!r) return std::unexpected(r.error());
    field = std::move(*r);
    return {};
}

Result<DesktopProxyConfig> read_proxy(const Value& v) {
    DesktopProxyConfig out;
    auto r = json::read_record(v, "DesktopProxyConfig", {{"http_port"}, {"event_max_send_batch"}},
                               [&](std::size_t k, const Value& x) {
                                   // `k` is the key's position in the list above. Both fields have
                                   // the same type, so the conditional yields a reference to the
                                   // field itself and the value lands in `out`.
                                   return set_optional(k == 0 ? out.http_port : out.event_max_send_batch, x, json::read_i64);
                               });
    if (!r) return std::unexpected(r.error());
    return out;
}

Result<DesktopTenantConfig> read_tenant(const Value& v) {
    DesktopTenantConfig out;
    auto r = json::read_record(
        v, "DesktopTenantConfig",
        {{"stack_domain"}, {"id"}, {"login_client_id"}, {"ping_interval_secs"}, {"ping_timeout_secs"}},
        [&](std::size_t k, const Value& x) -> Result<void> {
            // The case numbers follow the order of the key list, with `default` standing for index
            // 4. Reordering one without the other would store values in the wrong fields.
            switch (k) {
            case 0: return set_optional(out.stack_domain, x, json::read_string);
            case 1: return set_optional(out.id, x, json::read_string);
            case 2: return set_optional(out.login_client_id, x, json::read_string);
            case 3: return set_optional(out.ping_interval_secs, x, json::read_i64);
            default: return set_optional(out.ping_timeout_secs, x, json::read_i64);
            }
        });
    if (!r) return std::unexpected(r.error());
    return out;
}

Result<DesktopConfigLayer> read_layer(const Value& v) {
    DesktopConfigLayer out;
    auto r = json::read_record(v, "DesktopConfigLayer", {{"log_level"}, {"proxy"}, {"tenant"}},
                               [&](std::size_t k, const Value& x) -> Result<void> {
                                   // The nested records are read by their own readers, so an error
                                   // inside `proxy` or `tenant` fails the whole layer.
                                   switch (k) {
                                   case 0: return set_optional(out.log_level, x, json::read_string);
                                   case 1: return set_optional(out.proxy, x, read_proxy);
                                   default: return set_optional(out.tenant, x, read_tenant);
                                   }
                               });
    if (!r) return std::unexpected(r.error());
    return out;
}

// An unset `upper` leaves `lower` alone, so a layer can replace a value but not remove it.
template <class T>
void take(std::optional<T>& lower, const std::optional<T>& upper) {
    if (upper) lower = upper;
}

}  // namespace

SettingsFiles settings_files(const DesktopPaths& paths) {
    return {paths.machine_config_dir.join("DefaultSettings.json"), paths.machine_config_dir.join("ManagedSettings.json"),
            paths.user_config_dir.join("Settings.json")};
}

EnvironmentMap collect_environment() { return platform::environment_snapshot(); }

Result<DesktopConfigLayer> parse_config_layer(std::string_view bytes) {
    auto doc = json::parse(bytes);
    if (!doc) return std::unexpected(doc.error());
    return read_layer(*doc);
}

std::optional<std::string> env_string(const EnvironmentMap& env, std::string_view name) {
    return platform::env_text(env, name);
}

// "+7" gives 7 and "-7" gives -7, while "", "-" and " 7" are errors: neither spaces nor a lone
// sign are accepted.
std::expected<std::int64_t, std::string> parse_env_integer(std::string_view text) {
    if (text.empty()) return std::unexpected("cannot parse integer from empty string");
    std::size_t i = 0;
    const bool negative = text[0] == '-';
    if (text[0] == '+' || text[0] == '-') ++i;
    if (i == text.size()) return std::unexpected("invalid digit found in string");
    // Accumulates towards the sign, so that -2^63 fits.
    std::int64_t n = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
        const int d = c - '0';
        if (negative) {
            // Tests before multiplying, since signed overflow is undefined. With n =
            // -922337203685477580, digit 8 gives a limit equal to n and is accepted as -2^63;
            // digit 9 gives a limit ending in 579, so n lies below it and is refused.
            if (n < (std::numeric_limits<std::int64_t>::min() + d) / 10)
                return std::unexpected("number too small to fit in target type");
            n = n * 10 - d;
        } else {
            // The mirror case: from n = 922337203685477580, digit 7 reaches the maximum exactly
            // and digit 8 is refused.
            if (n > (std::numeric_limits<std::int64_t>::max() - d) / 10)
                return std::unexpected("number too large to fit in target type");
            n = n * 10 + d;
        }
    }
    return n;
}

// Keeps three outcomes apart: an absent variable is a success holding nullopt, a malformed one is
// an error that names the variable, and otherwise the number is returned.
Result<std::optional<std::int64_t>> env_i64(const EnvironmentMap& env, std::string_view name) {
    auto text = env_string(env, name);
    if (!text) return std::optional<std::int64_t>{};
    auto n = parse_env_integer(*text);
    if (!n) return fail("Unable to parse " + std::string(name) + ": " + n.error());
    return std::optional<std::int64_t>(*n);
}

// Only the two integers can fail, and the interval is checked first, so its error wins when both
// are malformed.
Result<DesktopTenantConfig> env_tenant_config(const EnvironmentMap& env) {
    DesktopTenantConfig t;
    auto interval = env_i64(env, "ORVANE_TENANT_GRPC_PING_INTERVAL_SECS");
    if (!interval) return std::unexpected(interval.error());
    auto timeout = env_i64(env, "ORVANE_TENANT_GRPC_PING_TIMEOUT_SECS");
    if (!timeout) return std::unexpected(timeout.error());
    t.ping_interval_secs = *interval;
    t.ping_timeout_secs = *timeout;
    t.stack_domain = env_string(env, "ORVANE_STACK_DOMAIN");
    t.id = env_string(env, "ORVANE_TENANT_ID");
    t.login_client_id = env_string(env, "ORVANE_DESKTOP_USER_LOGIN_CLIENT_ID");
    return t;
}

Result<DesktopConfigLayer> env_config_layer(const EnvironmentMap& env) {
    DesktopConfigLayer layer;
    layer.log_level = env_string(env, "ORVANE_LOG_LEVEL");
    auto port = env_i64(env, "ORVANE_PROXY_HTTP_PORT");
    if (!port) return std::unexpected(port.error());
    auto batch = env_i64(env, "ORVANE_EVENT_MAX_SEND_BATCH");
    if (!batch) return std::unexpected(batch.error());
    // Set even when both values are absent. The initializers are positional: port, then batch.
    layer.proxy = DesktopProxyConfig{*port, *batch};
    auto tenant = env_tenant_config(env);
    if (!tenant) return std::unexpected(tenant.error());
    layer.tenant = std::move(*tenant);
    return layer;
}

// Stack domain, tenant ID and login client ID stay unset here. Since `proxy` and `tenant` both
// exist, a layer merged on top goes field by field.
DesktopConfigLayer builtin_defaults() {
    DesktopConfigLayer d;
    d.log_level = "info";
    d.proxy = DesktopProxyConfig{8000, 250};
    d.tenant = DesktopTenantConfig{};
    d.tenant->ping_interval_secs = 60;
    d.tenant->ping_timeout_secs = 60;
    return d;
}

void merge_tenant_config(DesktopTenantConfig& lower, const DesktopTenantConfig& upper) {
    take(lower.stack_domain, upper.stack_domain);
    take(lower.id, upper.id);
    take(lower.login_client_id, upper.login_client_id);
    take(lower.ping_interval_secs, upper.ping_interval_secs);
    take(lower.ping_timeout_secs, upper.ping_timeout_secs);
}

void merge_layer(DesktopConfigLayer& lower, const DesktopConfigLayer& upper) {
    take(lower.log_level, upper.log_level);
    // The record is not replaced as a whole: an upper proxy that sets only port 9000 over 8000 and
    // 250 must give 9000 and 250. Copying it outright is right only when the lower layer has none.
    if (upper.proxy) {
        if (!lower.proxy) {
            lower.proxy = upper.proxy;
        } else {
            take(lower.proxy->http_port, upper.proxy->http_port);
            take(lower.proxy->event_max_send_batch, upper.proxy->event_max_send_batch);
        }
    }
    if (upper.tenant) {
        if (!lower.tenant) lower.tenant = upper.tenant;
        else merge_tenant_config(*lower.tenant, *upper.tenant);
    }
}

asio::awaitable<Result<std::optional<DesktopConfigLayer>>> read_layer_file(asio::thread_pool& blocking, Utf8Path path) {
    return layered_config::read_layer_file<DesktopLayer>(blocking, std::move(path));
}

asio::awaitable<Result<DesktopConfigLayer>> load_config_layers(asio::thread_pool& blocking, SettingsFiles files,
                                                               DesktopConfigLayer env_layer,
                                                               std::optional<DesktopConfigLayer> extra) {
    return layered_config::load_config_layers<DesktopLayer>(blocking, std::move(files), std::move(env_layer),
                                                            std::move(extra));
}

// The coroutine starts only when awaited and holds `env` by reference, so the map must still be
// alive then. It is read before the only co_await and not needed afterwards.
asio::awaitable<Result<DesktopConfigLayer>> load_desktop_config(asio::thread_pool& blocking, SettingsFiles files,
                                                                const EnvironmentMap& env,
                                                                std::optional<DesktopConfigLayer> extra) {
    auto env_layer = env_config_layer(env);
    if (!env_layer) co_return std::unexpected(env_layer.error());
    co_return co_await load_config_layers(blocking, std::move(files), std::move(*env_layer), std::move(extra));
}

}  // namespace orv::desktop
