/*
 * Pins down the JSON text of a status and the equality of two statuses. Expected texts are written
 * out by hand and compared byte for byte, so key order, nulls, escapes and the digits of a time
 * all count. One fully filled status serves as the base: it is written out whole, sent through
 * both the command and the event form, and altered one field at a time to show that equality
 * notices.
 */
#include "orvane/app/status.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace orv::app {
namespace {

// A bad text is reported as a failure, and the test goes on with a default DateTime.
DateTime at(std::string_view text) {
    auto t = parse_date_time(text);
    EXPECT_TRUE(t.has_value()) << text;
    return t.value_or(DateTime{});
}

// Every optional is filled and the two ports differ in label and number. The equality test depends
// on this: it swaps the ports, indexes the second one and changes the expiry through its
// pointer-like access without checking.
DesktopStatus full_status() {
    DesktopStatus s;
    s.daemon.credentialDaemonRunning = true;
    s.daemon.proxyDaemonRunning = true;
    s.daemon.proxying = {{"http", 8000}, {"socks", 1080}};
    s.user.state = LoginState::loggedIn;
    s.user.tenant = "acme";
    s.user.stackDomain = "api.example.test";
    s.user.expiresAt = at("2031-04-05T06:07:08Z");
    s.device.name = "vm";
    s.device.ipAddress = "192.0.2.2";
    return s;
}

TEST(StatusJson, FullStatusHasEveryKeyInOrder) {
    EXPECT_EQ(status_to_json(full_status()),
              R"({"daemon":{"credentialDaemonRunning":true,"proxyDaemonRunning":true,)"
              R"("proxying":[{"label":"http","port":8000},{"label":"socks","port":1080}]},)"
              R"("user":{"state":"loggedIn","tenant":"acme","stackDomain":"api.example.test",)"
              R"("expiresAt":"2031-04-05T06:07:08Z"},"device":{"name":"vm","ipAddress":"192.0.2.2"}})");
}

// An absent optional is written as null and its key stays, whereas a name that is present but
// empty is written as "". A default status also has state unknown and an empty port list.
TEST(StatusJson, AbsentValuesAreWrittenAsNull) {
    DesktopStatus s;
    s.device.name = "";
    EXPECT_EQ(status_to_json(s),
              R"({"daemon":{"credentialDaemonRunning":false,"proxyDaemonRunning":false,"proxying":[]},)"
              R"("user":{"state":"unknown","tenant":null,"stackDomain":null,"expiresAt":null},)"
              R"("device":{"name":"","ipAddress":null}})");
}

TEST(StatusJson, UserStatusForms) {
    struct Case {
        const char* what;
        UserStatus user;
        std::string expected;
    };
    // The fraction takes none, three, six or nine digits, the fewest that lose nothing: .5 becomes
    // .500 and .000001 stays as it is. An offset is worked out of the time, so 05:04:05+02:00 is
    // written 03:04:05Z. Control characters are escaped, while UTF-8 bytes such as C3 A9 go
    // through unchanged.
    const Case cases[] = {
        {"whole second", {LoginState::loggedIn, "t", "d", at("2024-01-02T03:04:05Z")},
         R"({"state":"loggedIn","tenant":"t","stackDomain":"d","expiresAt":"2024-01-02T03:04:05Z"})"},
        {"half a second, three digits", {LoginState::expired, "t", "d", at("2024-01-02T03:04:05.5Z")},
         R"({"state":"expired","tenant":"t","stackDomain":"d","expiresAt":"2024-01-02T03:04:05.500Z"})"},
        {"microseconds, six digits", {LoginState::loggedIn, {}, {}, at("2024-01-02T03:04:05.000001Z")},
         R"({"state":"loggedIn","tenant":null,"stackDomain":null,"expiresAt":"2024-01-02T03:04:05.000001Z"})"},
        {"nanoseconds, nine digits", {LoginState::loggedIn, {}, {}, at("2024-01-02T03:04:05.123456789Z")},
         R"({"state":"loggedIn","tenant":null,"stackDomain":null,"expiresAt":"2024-01-02T03:04:05.123456789Z"})"},
        {"offset turned into UTC", {LoginState::loggedIn, {}, {}, at("2024-01-02T05:04:05+02:00")},
         R"({"state":"loggedIn","tenant":null,"stackDomain":null,"expiresAt":"2024-01-02T03:04:05Z"})"},
        {"logged out with a tenancy", {LoginState::loggedOut, "t", "d", {}},
         R"({"state":"loggedOut","tenant":"t","stackDomain":"d","expiresAt":null})"},
        {"texts escaped", {LoginState::unknown, "q\"b\\s\n\x01", "\xC3\xA9", {}},
         R"({"state":"unknown","tenant":"q\"b\\s\n\u0001","stackDomain":")" "\xC3\xA9" R"(","expiresAt":null})"},
    };
    for (const auto& c : cases) {
        // A new text for each case, since the writer puts its output into it.
        std::string out;
        json::Writer w(out);
        write_user_status(w, c.user);
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(StatusJson, CommandResultAndEventPayloadAreTheSameText) {
    DesktopStatus empty;
    DesktopStatus full = full_status();
    // Joins the awkward values: a nine-digit fraction, a two-byte UTF-8 letter and a tab that must
    // be escaped to be valid JSON.
    DesktopStatus odd = full_status();
    odd.user.expiresAt = at("1999-12-31T23:59:59.999999999Z");
    odd.device.name = "h\xC3\xB6st\t";
    for (const auto* s : {&empty, &full, &odd}) {
        EXPECT_EQ(status_to_json(*s), emit_status_changed_args(*s));
        // And it is JSON that the strict reader takes.
        EXPECT_TRUE(json::parse(status_to_json(*s)).has_value()) << status_to_json(*s);
    }
}

TEST(StatusEquality, EveryFieldCounts) {
    const DesktopStatus base = full_status();
    // Equal values have to compare equal first; without this, an equality that was false for
    // everything would pass all the cases below.
    EXPECT_EQ(base, full_status());

    struct Change {
        const char* what;
        std::function<void(DesktopStatus&)> apply;
    };
    // Each entry makes one change to a full status. The order of the ports counts, and an absent
    // tenant differs from an empty one.
    const Change changes[] = {
        {"credential flag", [](DesktopStatus& s) { s.daemon.credentialDaemonRunning = false; }},
        {"proxy flag", [](DesktopStatus& s) { s.daemon.proxyDaemonRunning = false; }},
        {"ports swapped", [](DesktopStatus& s) { std::swap(s.daemon.proxying[0], s.daemon.proxying[1]); }},
        {"one port fewer", [](DesktopStatus& s) { s.daemon.proxying.pop_back(); }},
        {"a port's number", [](DesktopStatus& s) { s.daemon.proxying[1].port = 1081; }},
        {"a port's label", [](DesktopStatus& s) { s.daemon.proxying[0].label = "HTTP"; }},
        {"state", [](DesktopStatus& s) { s.user.state = LoginState::expired; }},
        {"tenant absent", [](DesktopStatus& s) { s.user.tenant.reset(); }},
        {"tenant empty", [](DesktopStatus& s) { s.user.tenant = ""; }},
        {"stack domain", [](DesktopStatus& s) { s.user.stackDomain = "api.example.test."; }},
        {"expiry one nanosecond later", [](DesktopStatus& s) { s.user.expiresAt->nanos += 1; }},
        {"expiry absent", [](DesktopStatus& s) { s.user.expiresAt.reset(); }},
        {"name", [](DesktopStatus& s) { s.device.name = "VM"; }},
        {"address", [](DesktopStatus& s) { s.device.ipAddress = "192.0.2.3"; }},
        {"address absent", [](DesktopStatus& s) { s.device.ipAddress.reset(); }},
    };
    for (const auto& c : changes) {
        // A fresh copy each time, so changes do not add up and hide a field that is not compared.
        DesktopStatus changed = base;
        c.apply(changed);
        // Asked both ways round, so that a one-sided comparison would show.
        EXPECT_NE(changed, base) << c.what;
        EXPECT_NE(base, changed) << c.what;
    }
}

}  // namespace
}  // namespace orv::app
