// The status record's JSON form.

#include "orvane/app/status.hpp"

namespace orv::app {

std::string_view login_state_name(LoginState state) {
    switch (state) {
    case LoginState::loggedIn: return "loggedIn";
    case LoginState::expired: return "expired";
    case LoginState::loggedOut: return "loggedOut";
    case LoginState::unknown: break;
    }
    return "unknown";
}

namespace {
void write_text(json::Writer& w, const std::string& s) { w.string(s); }
}  // namespace

void write_proxy_port(json::Writer& w, const ProxyPort& p) {
    w.begin_object();
    w.key("label").string(p.label);
    w.key("port").unsigned_integer(p.port);
    w.end_object();
}

void write_daemon_state(json::Writer& w, const DaemonState& d) {
    w.begin_object();
    w.key("credentialDaemonRunning").boolean(d.credentialDaemonRunning);
    w.key("proxyDaemonRunning").boolean(d.proxyDaemonRunning);
    w.key("proxying").begin_array();
    for (const auto& p : d.proxying) write_proxy_port(w, p);
    w.end_array();
    w.end_object();
}

void write_login_state(json::Writer& w, LoginState state) { w.string(login_state_name(state)); }

void write_user_status(json::Writer& w, const UserStatus& u) {
    w.begin_object();
    w.key("state");
    write_login_state(w, u.state);
    w.key("tenant").optional(u.tenant, write_text);
    w.key("stackDomain").optional(u.stackDomain, write_text);
    w.key("expiresAt").optional(u.expiresAt, [](json::Writer& out, DateTime t) { out.string(format_date_time(t)); });
    w.end_object();
}

void write_device_info(json::Writer& w, const DeviceInfo& d) {
    w.begin_object();
    w.key("name").string(d.name);
    w.key("ipAddress").optional(d.ipAddress, write_text);
    w.end_object();
}

void write_desktop_status(json::Writer& w, const DesktopStatus& s) {
    w.begin_object();
    w.key("daemon");
    write_daemon_state(w, s.daemon);
    w.key("user");
    write_user_status(w, s.user);
    w.key("device");
    write_device_info(w, s.device);
    w.end_object();
}

std::string status_to_json(const DesktopStatus& s) {
    std::string out;
    json::Writer w(out);
    write_desktop_status(w, s);
    return out;
}

std::string emit_status_changed_args(const DesktopStatus& s) { return status_to_json(s); }

}  // namespace orv::app
