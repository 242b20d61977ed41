// Values at the edges of what a daemon's reply may hold, read from stand-in daemons
// over real pipes: skipped keys whose strings are no text, leap seconds, and instants
// whose UTC year leaves 0000 to 9999.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "orvane/base/runtime.hpp"
#include "orvane/desktop/credential_daemon.hpp"
#include "orvane/desktop/ipc_codec.hpp"
#include "orvane/desktop/proxy_daemon.hpp"
#include "orvane/testing/standin.hpp"
#include "shown.hpp"

namespace orv::desktop {
namespace {

using testing::StandinDaemon;
using daemon_tests::shown;

constexpr std::string_view unparseable =
    "error: An IPC server response could not be decoded as the expected message type.: "
    "Dropping server connection due to unparseable server message.: ";

struct Case {
    std::string name;
    std::string daemon;  // "credentiald" or "proxyd"
    std::string reply;   // the line the daemon answers with
    std::string expected;
};

std::string expiring(std::string_view text) {
    return R"({"CredentialStatusResp":{"token_expires_at":")" + std::string(text) + R"("}})";
}
std::string expiry_shown(std::string_view utc) {
    return R"({"token_expires_at":")" + std::string(utc) + R"(","existing_tenancy":null})";
}
std::string expiry_refused(std::string_view why) {
    return std::string(unparseable) + "invalid RFC 3339 date-time: " + std::string(why) + " at line 1 column 45";
}
constexpr std::string_view outside = "the instant in UTC falls outside the years 0000 to 9999";

void run(const std::vector<Case>& cases) {
    // Side by side: on Wine each start takes a while.
    std::vector<std::future<std::unique_ptr<StandinDaemon>>> starting;
    for (const auto& c : cases)
        starting.push_back(std::async(std::launch::async, [&c] {
            return std::make_unique<StandinDaemon>(c.daemon, std::vector<std::string>{"--reply", c.reply});
        }));
    Runtime rt(2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto daemon = starting[i].get();
        const std::string got = cases[i].daemon == "credentiald"
                                    ? shown(block_on(rt, get_credential_status(daemon->pipe())))
                                    : shown(block_on(rt, get_proxy_daemon_status(daemon->pipe())));
        EXPECT_EQ(got, cases[i].expected) << cases[i].name << "\n  reply: " << cases[i].reply;
    }
}

TEST(ReplyValues, UnknownKeysAreSkippedWithAnyWellFormedValue) {
    run({
        {"a lone leading surrogate beside the fields", "credentiald",
         R"({"CredentialStatusResp":{"note":"\ud800","token_expires_at":"2030-01-01T00:00:00Z"}})",
         expiry_shown("2030-01-01T00:00:00Z")},
        {"a lone trailing surrogate deep inside the tenancy", "credentiald",
         R"({"CredentialStatusResp":{"existing_tenancy":{"tenant":"t","stack_domain":"d","x":[{"\udc00":"\ud800\u0041"}]}}})",
         R"({"token_expires_at":null,"existing_tenancy":{"tenant":"t","stack_domain":"d"}})"},
        {"in a port's record", "proxyd",
         R"({"DaemonStatusResp":{"pid":9,"listening_ports":[{"port":1,"label":"a","note":"\udbff"}]}})",
         R"({"pid":9,"listening_ports":[{"port":1,"label":"a"}]})"},
        {"a text field keeps the strict rule", "credentiald",
         R"({"CredentialStatusResp":{"existing_tenancy":{"tenant":"\ud800","stack_domain":"d"}}})",
         std::string(unparseable) + "lone leading surrogate in hex escape at line 1 column 62"},
        {"so does a port's label", "proxyd",
         R"({"DaemonStatusResp":{"pid":9,"listening_ports":[{"port":1,"label":"\udc00"}]}})",
         std::string(unparseable) + "lone trailing surrogate in hex escape at line 1 column 74"},
        {"and a date-time field", "credentiald", expiring("\\ud800"),
         std::string(unparseable) + "lone leading surrogate in hex escape at line 1 column 52"},
        {"a malformed skipped value still spoils the reply", "credentiald",
         R"({"CredentialStatusResp":{"note":"\ud8"}})",
         std::string(unparseable) + "invalid escape at line 1 column 38"},
    });
}

TEST(ReplyValues, OneFieldRecordsCountTheirElementInTheSingular) {
    run({
        {"AccessToken", "credentiald", R"({"VornhubCommanderAccessTokenResp":[]})",
         std::string(unparseable) + "invalid length 0, expected struct AccessToken with 1 element at line 1 column 36"},
        {"CredentialDaemonError", "credentiald", R"({"LogoutResp":[]})",
         std::string(unparseable) + "invalid length 0, expected struct CredentialDaemonError with 1 element at line 1 column 15"},
        {"two fields", "credentiald", R"({"CredentialStatusResp":[]})",
         std::string(unparseable) + "invalid length 0, expected struct CredentialStatus with 2 elements at line 1 column 25"},
    });
}

// Read as the log lines are: second 60 is the second before it with 1e9 nanoseconds
// and more, and is written back as second 60.
TEST(ReplyValues, LeapSecondsInTheExpiry) {
    run({
        {"leap second", "credentiald", expiring("2016-12-31T23:59:60Z"), expiry_shown("2016-12-31T23:59:60Z")},
        {"with a fraction, through an offset", "credentiald", expiring("2017-01-01T00:59:60.5+01:00"),
         expiry_shown("2016-12-31T23:59:60.500Z")},
        {"the last one there can be", "credentiald", expiring("9999-12-31T23:59:60Z"),
         expiry_shown("9999-12-31T23:59:60Z")},
        {"second 61", "credentiald", expiring("2016-12-31T23:59:61Z"), expiry_refused("second out of range")},
    });
}

TEST(ReplyValues, ExpiryYearInUtcStaysWithin0000And9999) {
    run({
        {"first instant", "credentiald", expiring("0000-01-01T00:00:00Z"), expiry_shown("0000-01-01T00:00:00Z")},
        {"offset back to the first instant", "credentiald", expiring("0000-01-01T01:00:00+01:00"),
         expiry_shown("0000-01-01T00:00:00Z")},
        {"offset before year 0000", "credentiald", expiring("0000-01-01T00:30:00+01:00"), expiry_refused(outside)},
        {"one nanosecond before year 0000", "credentiald", expiring("0000-01-01T00:00:59.999999999+00:01"),
         expiry_refused(outside)},
        {"last instant", "credentiald", expiring("9999-12-31T22:59:59.999999999-01:00"),
         expiry_shown("9999-12-31T23:59:59.999999999Z")},
        {"offset into year 10000", "credentiald", expiring("9999-12-31T23:30:00-01:00"), expiry_refused(outside)},
        {"leap second moved into year 10000", "credentiald", expiring("9999-12-31T23:59:60-00:01"),
         expiry_refused(outside)},
    });
}

}  // namespace
}  // namespace orv::desktop
