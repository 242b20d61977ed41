/*
 * Checks the tray menu as plain data, with no tray on screen. A status, or none before the first
 * one arrives, is turned into a list of entries, which is compared whole, so order, ids, texts and
 * enabled flags all count. The ids then go the other way: the one of a clicked entry decides
 * whether to open, quit, run an action or do nothing.
 */
#include "orvane/app/tray.hpp"

#include <gtest/gtest.h>

namespace orv::app {
namespace {

DesktopStatus status_of(bool credential, bool proxy, LoginState state, std::optional<std::string> tenant = {}) {
    DesktopStatus s;
    s.daemon.credentialDaemonRunning = credential;
    s.daemon.proxyDaemonRunning = proxy;
    s.user.state = state;
    s.user.tenant = std::move(tenant);
    s.device.name = "host";
    return s;
}

// The parts of the menu that depend on the status. The test adds the fixed entries around them.
struct Expected {
    std::string daemon_line;
    std::string user_line;
    std::string action_id, action_text;
    bool action_enabled;
    std::string login_id, login_text;
    bool login_enabled;
};

TEST(TrayMenu, EntriesFollowTheStatus) {
    struct Case {
        const char* name;
        std::optional<DesktopStatus> status;
        Expected expected;
    };
    // One running daemon of either kind is enough for "Running" and for Stop. The login state
    // picks the login or logout entry, but that entry is enabled only while a daemon runs. Before
    // the first status Start is disabled too, unlike when both daemons are known to be down.
    const Case cases[] = {
        {"before the first status", std::nullopt,
         {"Checking status\u2026", "Not signed in", "start", "Start KVR", false, "login", "Log In\u2026", false}},
        {"only the proxy daemon, state unknown", status_of(false, true, LoginState::unknown),
         {"KVR: Running", "Not signed in", "stop", "Stop KVR", true, "login", "Log In\u2026", true}},
        {"only the credential daemon, logged out", status_of(true, false, LoginState::loggedOut),
         {"KVR: Running", "Logged out", "stop", "Stop KVR", true, "login", "Log In\u2026", true}},
        {"neither daemon", status_of(false, false, LoginState::unknown),
         {"KVR: Not Running", "Not signed in", "start", "Start KVR", true, "login", "Log In\u2026", false}},
        {"logged in with a tenant", status_of(true, true, LoginState::loggedIn, "acme \u00e9"),
         {"KVR: Running", "Logged in to acme \u00e9", "stop", "Stop KVR", true, "logout", "Log Out", true}},
        {"logged in without a tenant", status_of(true, true, LoginState::loggedIn),
         {"KVR: Running", "Logged in", "stop", "Stop KVR", true, "logout", "Log Out", true}},
        {"expired", status_of(true, true, LoginState::expired, "acme"),
         {"KVR: Running", "Login expired", "stop", "Stop KVR", true, "login", "Log In\u2026", true}},
        // A stale login while nothing answers: logging out needs the daemons.
        {"logged in, daemons gone", status_of(false, false, LoginState::loggedIn, "acme"),
         {"KVR: Not Running", "Logged in to acme", "start", "Start KVR", true, "logout", "Log Out", false}},
    };
    using K = TrayEntry::Kind;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Expected& e = c.expected;
        // Eight entries each time: the status moves texts, ids and flags but never adds or removes
        // a line. The two status lines are disabled, as they only inform.
        const std::vector<TrayEntry> expected{
            {K::item, "daemon_status", e.daemon_line, false},
            {K::item, "user_status", e.user_line, false},
            {K::separator, "", "", false},
            {K::item, e.action_id, e.action_text, e.action_enabled},
            {K::item, e.login_id, e.login_text, e.login_enabled},
            {K::separator, "", "", false},
            {K::item, "open", "Open Orvane Desktop", true},
            {K::item, "quit", "Quit", true},
        };
        EXPECT_EQ(tray_menu_entries(c.status), expected);
    }
}

TEST(TrayMenu, TheEllipsisIsOneCharacter) {
    auto entries = tray_menu_entries(std::nullopt);
    // Spelled as the three UTF-8 bytes of U+2026, so three full stops or another source encoding
    // would not match. Entries 0 and 4 are the daemon line and the login entry.
    EXPECT_EQ(entries[0].text, "Checking status\xE2\x80\xA6");
    EXPECT_EQ(entries[4].text, "Log In\xE2\x80\xA6");
}

TEST(TrayMenu, ChoicesByEntryId) {
    struct Case {
        std::string_view id;
        TrayChoice choice;
    };
    // Ids are matched exactly, so "Quit" with a capital is no choice, nor is the empty id that
    // separators carry. The status lines have ids but lead to nothing.
    const Case cases[] = {
        {"open", TrayChoice::open},          {"quit", TrayChoice::quit},
        {"start", TrayChoice::action},       {"stop", TrayChoice::action},
        {"login", TrayChoice::action},       {"logout", TrayChoice::action},
        {"daemon_status", TrayChoice::none}, {"user_status", TrayChoice::none},
        {"Quit", TrayChoice::none},          {"", TrayChoice::none},
    };
    for (const auto& c : cases) EXPECT_EQ(tray_choice(c.id), c.choice) << c.id;
}

}  // namespace
}  // namespace orv::app
