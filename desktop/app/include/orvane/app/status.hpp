#pragma once
// The status that the page and the tray show: whether the daemons answer, which ports
// are proxied, the user's login, and this computer. Plain values, built whole by one
// collection and copied freely.

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/app/command.hpp"
#include "orvane/base/datetime.hpp"
#include "orvane/base/json.hpp"
#include "orvane/desktop/credential_daemon.hpp"

namespace orv::app {

struct ProxyPort {
    std::string label;
    std::uint16_t port = 0;

    friend bool operator==(const ProxyPort&, const ProxyPort&) = default;
};

struct DaemonState {
    bool credentialDaemonRunning = false;
    bool proxyDaemonRunning = false;
    std::vector<ProxyPort> proxying;  // in the proxy daemon's order

    friend bool operator==(const DaemonState&, const DaemonState&) = default;
};

enum class LoginState { loggedIn, expired, loggedOut, unknown };

struct UserStatus {
    LoginState state = LoginState::unknown;
    std::optional<std::string> tenant;
    std::optional<std::string> stackDomain;
    std::optional<DateTime> expiresAt;  // compared to the nanosecond

    friend bool operator==(const UserStatus&, const UserStatus&) = default;
};

struct DeviceInfo {
    std::string name;
    std::optional<std::string> ipAddress;

    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

struct DesktopStatus {
    DaemonState daemon;
    UserStatus user;
    DeviceInfo device;

    // Field by field: texts byte for byte, instants exactly, ports in order.
    friend bool operator==(const DesktopStatus&, const DesktopStatus&) = default;
};

// "loggedIn", "expired", "loggedOut" or "unknown".
std::string_view login_state_name(LoginState state);

// The JSON form: compact, keys in declared order, every key written, null for absent,
// instants as RFC 3339 text in UTC with "Z".
void write_proxy_port(json::Writer& w, const ProxyPort& p);
void write_daemon_state(json::Writer& w, const DaemonState& d);
void write_login_state(json::Writer& w, LoginState state);
void write_user_status(json::Writer& w, const UserStatus& u);
void write_device_info(json::Writer& w, const DeviceInfo& d);
void write_desktop_status(json::Writer& w, const DesktopStatus& s);

// The result of "get_status" and the payload of "status-changed": the same text.
std::string status_to_json(const DesktopStatus& s);
std::string emit_status_changed_args(const DesktopStatus& s);

// ---- collecting ----

// How long each daemon has to answer: connecting, busy waits, sending and the reply.
inline constexpr std::chrono::seconds daemon_answer_limit{2};

// Asks the credential daemon and then the proxy daemon on their per-user pipes, each
// within its own limit, and adds the host name and the local address. It never fails:
// a daemon that does not answer in time is a false flag and null values. Abandoning it
// part-way closes whatever connection is open.
asio::awaitable<DesktopStatus> collect_status(AppState& state);

// The user's login as the credential daemon reports it: "unknown" without a report,
// "loggedOut" without an expiry, "expired" when the expiry lies before `now`, else
// "loggedIn". The tenancy is kept whatever the state.
UserStatus user_status_from(std::optional<desktop::CredentialStatus> status, DateTime now);
// The same against the current time.
UserStatus user_status_from(std::optional<desktop::CredentialStatus> status);

// The command "get_status": a fresh collection, neither stored nor shared with the watcher.
asio::awaitable<CommandResult> get_status(CommandContext ctx);

}  // namespace orv::app
