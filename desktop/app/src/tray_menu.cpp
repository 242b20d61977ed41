// The tray menu's entries for a status.

#include "orvane/app/tray.hpp"

namespace orv::app {

namespace {

std::string user_line(const std::optional<DesktopStatus>& status) {
    if (!status) return "Not signed in";
    const UserStatus& u = status->user;
    switch (u.state) {
    case LoginState::loggedIn: return u.tenant ? "Logged in to " + *u.tenant : "Logged in";
    case LoginState::expired: return "Login expired";
    case LoginState::loggedOut: return "Logged out";
    case LoginState::unknown: break;
    }
    return "Not signed in";
}

TrayEntry item(std::string id, std::string text, bool enabled) {
    return TrayEntry{TrayEntry::Kind::item, std::move(id), std::move(text), enabled};
}

TrayEntry separator() { return TrayEntry{TrayEntry::Kind::separator, {}, {}, false}; }

}  // namespace

std::vector<TrayEntry> tray_menu_entries(const std::optional<DesktopStatus>& status) {
    // One answering daemon is enough to count as running.
    const bool running = status && (status->daemon.credentialDaemonRunning || status->daemon.proxyDaemonRunning);
    const bool logged_in = status && status->user.state == LoginState::loggedIn;
    std::string daemon_line = !status ? "Checking status\u2026" : running ? "KVR: Running" : "KVR: Not Running";
    return {
        item("daemon_status", std::move(daemon_line), false),
        item("user_status", user_line(status), false),
        separator(),
        running ? item("stop", "Stop KVR", status.has_value()) : item("start", "Start KVR", status.has_value()),
        logged_in ? item("logout", "Log Out", running) : item("login", "Log In\u2026", running),
        separator(),
        item("open", "Open Orvane Desktop", true),
        item("quit", "Quit", true),
    };
}

TrayChoice tray_choice(std::string_view id) {
    if (id == "open") return TrayChoice::open;
    if (id == "quit") return TrayChoice::quit;
    if (id == "start" || id == "stop" || id == "login" || id == "logout") return TrayChoice::action;
    return TrayChoice::none;
}

}  // namespace orv::app
