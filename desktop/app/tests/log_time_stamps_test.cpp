// Time stamps at the edges, read from real log files: leap seconds, and instants whose
// UTC year leaves 0000 to 9999 (such a line continues the record before it, so that
// every time stamp of a reply has the four-digit form).

#include <gtest/gtest.h>

#include <string>

#include "orvane/app/logs.hpp"
#include "orvane/testing/support.hpp"

namespace orv::app {
namespace {

// 2024-03-01T00:00:00Z
constexpr DateTime now{1'709'251'200, 0};
constexpr std::string_view anchor = "2024-03-01T00:00:00Z anchor";

std::string entry(std::string_view stamp, std::string_view text) {
    std::string out = R"({"timestamp":)" + (stamp.empty() ? std::string("null") : "\"" + std::string(stamp) + "\"") +
                      R"(,"source":"credential","text":)";
    json::write_string(out, text);
    return out + "}";
}

TEST(LogTimeStamps, OnlyFourDigitUtcYearsBeginARecord) {
    const struct {
        std::string line;
        std::string stamp;  // in the reply; empty: the line continues the anchor's record
    } cases[] = {
        {"0000-01-01T00:00:00Z first", "0000-01-01T00:00:00Z"},
        {"0000-01-01T01:00:00+01:00 first through an offset", "0000-01-01T00:00:00Z"},
        {"0000-01-01T00:30:00+01:00 before year 0000", ""},
        {"0000-01-01T00:00:00.5\xE2\x88\x92" "00:00 unicode minus", "0000-01-01T00:00:00.500Z"},
        {"0000-01-01T00:00:00+00:01 a minute before year 0000", ""},
        {"9999-12-31T22:59:59.999999999-01:00 last", "9999-12-31T23:59:59.999999999Z"},
        {"9999-12-31T23:30:00-01:00 into year 10000", ""},
        {"9999-12-31T23:59:00\xE2\x88\x92" "00:01 unicode minus into year 10000", ""},
        {"9999-12-31T23:59:60Z last leap second", "9999-12-31T23:59:60Z"},
        {"9999-12-31T23:59:60-00:01 leap second into year 10000", ""},
        {"2016-12-31T23:59:60.5Z leap second", "2016-12-31T23:59:60.500Z"},
    };
    for (const auto& c : cases) {
        orv::testing::TempDir dir;
        dir.write("credential-daemon.log", std::string(anchor) + "\n" + c.line + "\n");
        auto r = read_logs_at(dir.path(), std::nullopt, "", now);
        ASSERT_TRUE(r.has_value()) << r.error().full();
        std::string expected;
        if (c.stamp.empty()) {
            expected = "[" + entry("2024-03-01T00:00:00Z", std::string(anchor) + "\n" + c.line) + "]";
        } else {
            const bool later = c.stamp > "2024";
            const std::string mine = entry(c.stamp, c.line), first = entry("2024-03-01T00:00:00Z", anchor);
            expected = "[" + (later ? first + "," + mine : mine + "," + first) + "]";
        }
        EXPECT_EQ(log_entries_to_json(*r), expected) << c.line;
    }
}

}  // namespace
}  // namespace orv::app
