#include "orvane/app/settings.hpp"

#include <charconv>

#include "orvane/desktop/client_id.hpp"
#include "orvane/desktop/config.hpp"

namespace orv::app {

namespace {

using json::Value;

// A number the command bridge holds as a 64-bit integer: an integer literal within
// the signed or unsigned range. "-0", fractions, exponents and larger literals are
// floating-point numbers there.
bool is_whole_64_bit(const Value& v) {
    if (v.type != json::Type::number || v.text.find_first_of(".eE") != std::string::npos || v.text == "-0") return false;
    const char* first = v.text.data();
    const char* last = first + v.text.size();
    if (v.text.front() == '-') {
        std::int64_t n = 0;
        auto [p, ec] = std::from_chars(first, last, n);
        return ec == std::errc() && p == last;
    }
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(first, last, n);
    return ec == std::errc() && p == last;
}

Result<std::optional<std::uint16_t>> read_port(const Value& v) {
    if (v.is_null()) return std::optional<std::uint16_t>{};
    if (!is_whole_64_bit(v)) return std::unexpected(json::invalid_type(v, "u16"));
    auto port = json::read_u16(v);
    if (!port) return std::unexpected(port.error());
    return std::optional<std::uint16_t>(*port);
}

// Reads the field at `index` (in declared order) into `out`.
Result<void> read_update_field(SettingsUpdate& out, std::size_t index, const Value& v) {
    if (index == 2) {
        auto port = read_port(v);
        if (!port) return std::unexpected(port.error());
        out.proxy_http_port = *port;
        return {};
    }
    auto text = json::read_optional(v, json::read_string);
    if (!text) return std::unexpected(text.error());
    (index == 0 ? out.login_client_id : index == 1 ? out.stack_domain : out.log_level) = std::move(*text);
    return {};
}

constexpr std::array<std::string_view, 4> update_keys{"loginClientId", "stackDomain", "proxyHttpPort", "logLevel"};

void write_text_field(json::Writer& w, std::string_view key, const std::optional<std::string>& value) {
    w.key(key).optional(value, [](json::Writer& w, const std::string& s) { w.string(s); });
}

}  // namespace

asio::awaitable<Result<SettingsView>> load_settings(asio::thread_pool& blocking, const desktop::DesktopPaths& paths) {
    const auto files = desktop::settings_files(paths);
    const auto env = desktop::collect_environment();
    auto effective = co_await desktop::load_desktop_config(blocking, files, env, std::nullopt);
    if (!effective) co_return std::unexpected(effective.error());
    // Read again on its own: `managed` describes this second read.
    auto managed = co_await desktop::read_layer_file(blocking, files.managed_path);
    if (!managed) co_return std::unexpected(managed.error());

    const auto& m = *managed;
    const bool m_tenant = m && m->tenant;
    const bool m_proxy = m && m->proxy;
    SettingsView view;
    view.managed = managed_field_names({{
        {"loginClientId", m_tenant && m->tenant->login_client_id.has_value()},
        {"stackDomain", m_tenant && m->tenant->stack_domain.has_value()},
        {"proxyHttpPort", m_proxy && m->proxy->http_port.has_value()},
        {"logLevel", m && m->log_level.has_value()},
    }});
    if (effective->tenant) {
        view.login_client_id = effective->tenant->login_client_id;
        view.stack_domain = effective->tenant->stack_domain;
    }
    if (view.login_client_id) {
        auto parsed = desktop::parse_login_client_id(
            *view.login_client_id, view.stack_domain.value_or(std::string(desktop::default_stack_domain)));
        if (parsed) view.tenant = std::move(parsed->tenant);
    }
    if (effective->proxy) view.proxy_http_port = effective->proxy->http_port;
    view.log_level = effective->log_level;
    view.default_stack_domain = std::string(desktop::default_stack_domain);
    co_return view;
}

std::vector<std::string> managed_field_names(const std::array<std::pair<std::string_view, bool>, 4>& fields) {
    std::vector<std::string> names;
    for (const auto& [name, set] : fields)
        if (set) names.emplace_back(name);
    return names;
}

void write_proxy_http_port_field(json::Writer& w, const std::optional<std::int64_t>& port) {
    w.key("proxyHttpPort").optional(port, [](json::Writer& w, std::int64_t n) { w.integer(n); });
}

void write_managed_field(json::Writer& w, const std::vector<std::string>& managed) {
    w.key("managed").begin_array();
    for (const auto& name : managed) w.string(name);
    w.end_array();
}

std::string settings_view_to_json(SettingsView view) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    write_text_field(w, "loginClientId", view.login_client_id);
    write_text_field(w, "stackDomain", view.stack_domain);
    w.key("defaultStackDomain").string(view.default_stack_domain);
    write_text_field(w, "tenant", view.tenant);
    write_proxy_http_port_field(w, view.proxy_http_port);
    write_text_field(w, "logLevel", view.log_level);
    write_managed_field(w, view.managed);
    w.end_object();
    return out;
}

Result<SettingsUpdate> visit_settings_update_map(const json::Value& object) {
    SettingsUpdate out;
    for (const auto& member : object.members) {
        for (std::size_t k = 0; k < update_keys.size(); ++k) {
            if (member.key != update_keys[k]) continue;
            if (auto r = read_update_field(out, k, member.value); !r) return std::unexpected(r.error());
        }
    }
    return out;
}

Result<SettingsUpdate> visit_settings_update_seq(const json::Value& array) {
    SettingsUpdate out;
    const std::size_t n = array.items.size();
    for (std::size_t k = 0; k < std::min<std::size_t>(n, update_keys.size()); ++k)
        if (auto r = read_update_field(out, k, array.items[k]); !r) return std::unexpected(r.error());
    if (n < update_keys.size())
        return std::unexpected(json::error_at(array.position, "invalid length " + std::to_string(n) + ", expected " +
                                                                  std::string(settings_update_expecting) + " with 4 elements"));
    if (n > update_keys.size())
        return std::unexpected(
            json::error_at(array.position, "invalid length " + std::to_string(n) + ", expected fewer elements in array"));
    return out;
}

Result<SettingsUpdate> settings_update_arg(const json::Value& update) {
    switch (update.type) {
    case json::Type::array: return visit_settings_update_seq(update);
    case json::Type::object: return visit_settings_update_map(update);
    default: return std::unexpected(json::invalid_type(update, settings_update_expecting));
    }
}

}  // namespace orv::app
