/*
 * Checks how date-times are read, written, converted to and from the system clock and shifted by
 * minutes. All of it meets in DateTime, a count of UTC seconds since 1970 with nanoseconds that
 * run forward from it. Text goes in through parse_date_time, where a DateTimeSyntax decides which
 * spellings pass, and comes back through format_date_time, so many tests compare the written text.
 * log_line_time_stamp yields the same instants but answers with an empty optional where the parser
 * gives an error. A leap second is held as 1e9 or more nanoseconds on the second before it, and
 * several ordering, formatting and range cases rely on that.
 */
#include "orvane/base/datetime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orv {
namespace {

// Leap seconds are not counted, so adding this to an instant moves it by exactly one calendar day.
constexpr std::int64_t day = 86'400;
// 2024-03-01T00:00:00Z
constexpr std::int64_t march_2024 = 1'709'251'200;

// One text and the instant it must give. The fraction counts forward from the second even before
// 1970: 23:59:59.25 on 1969-12-31 is -1 and 250'000'000, which lies 0.75 s before the epoch.
struct Accepted {
    std::string text;
    std::int64_t seconds;
    std::uint32_t nanos;
};

// The instant is the local time minus the offset: 02:00 at +02:00 on 1 March and 23:30 at -00:30
// on 29 February both land on march_2024. The second of these also checks the carry out of a leap
// day into the next month.
TEST(DateTimeParse, AcceptsTheFormsOfJsonFieldsAndConvertsToUtc) {
    const Accepted cases[] = {
        {"1970-01-01T00:00:00Z", 0, 0},
        {"2024-03-01T00:00:00Z", march_2024, 0},
        {"2024-03-01t00:00:00z", march_2024, 0},
        {"2024-03-01 00:00:00Z", march_2024, 0},
        {"2024-03-01T00:00:00UTC", march_2024, 0},
        {"2024-03-01T00:00:00uTc", march_2024, 0},
        {"2024-03-01T02:00:00+02:00", march_2024, 0},
        {"2024-02-29T23:30:00-00:30", march_2024, 0},
        {"2024-03-01T00:00:00-00:00", march_2024, 0},
        {"2024-03-01T23:59:00+23:59", march_2024, 0},
        {"2024-03-01T00:00:00.5Z", march_2024, 500'000'000},
        {"2024-03-01T00:00:00.000000001Z", march_2024, 1},
        // digits after the ninth are dropped, not rounded
        {"2024-03-01T00:00:00.1234567899Z", march_2024, 123'456'789},
        {"2024-02-29T12:00:00Z", march_2024 - day / 2, 0},
        {"0000-01-01T00:00:00Z", -62'167'219'200, 0},
        {"9999-12-31T23:59:59Z", 253'402'300'799, 0},
        {"1969-12-31T23:59:59.25Z", -1, 250'000'000},
    };
    for (const auto& c : cases) {
        auto r = parse_date_time(c.text);
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a result that holds a value. ASSERT leaves the test at that point, which keeps the
        // two dereferences below off an empty result.
        ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().full();
        EXPECT_EQ(r->seconds, c.seconds) << c.text;
        EXPECT_EQ(r->nanos, c.nanos) << c.text;
    }
}

TEST(DateTimeParse, RefusesWhatIsNotAStrictDateTime) {
    // The literal with the Unicode minus is written in two pieces because a hex escape takes in
    // all hex digits that follow it: joined to 02:00, \x92 would swallow the 0 and the 2.
    const std::string cases[] = {
        "",
        "2024-03-01",
        "2024-03-01T00:00:00",          // no offset
        "2024-03-01T00:00:00 Z",
        "2024-03-01T00:00:00Z ",
        " 2024-03-01T00:00:00Z",
        "2024-03-01T00:00Z",
        "2024-3-01T00:00:00Z",
        "24-03-01T00:00:00Z",
        "2024-03-01  00:00:00Z",
        "2024-03-01_00:00:00Z",
        "2024-02-30T00:00:00Z",         // no such day
        "2023-02-29T00:00:00Z",         // not a leap year
        "1900-02-29T00:00:00Z",
        "2024-04-31T00:00:00Z",
        "2024-00-10T00:00:00Z",
        "2024-13-10T00:00:00Z",
        "2024-03-00T00:00:00Z",
        "2024-03-01T24:00:00Z",
        "2024-03-01T00:60:00Z",
        "2024-03-01T00:00:61Z",
        "2024-03-01T00:00:00.Z",
        "2024-03-01T00:00:00,5Z",
        "2024-03-01T00:00:00+0200",
        "2024-03-01T00:00:00+02",
        "2024-03-01T00:00:00+24:00",
        "2024-03-01T00:00:00+02:60",
        "2024-03-01T00:00:00\xE2\x88\x92" "02:00",
        "2024-03-01T00:00:00UT",
        "2024-03-01T00:00:00GMT",
        "2024-03-01T00:00:00ZZ",
        "+2024-03-01T00:00:00Z",
        "2024-03-01T00:00:00Z\n",
    };
    for (const auto& c : cases) {
        auto r = parse_date_time(c);
        EXPECT_FALSE(r.has_value()) << testing::PrintToString(c);
        // EXPECT_FALSE lets the test go on after a failure, so the error is read only if there is
        // one. Only the prefix is compared, as the reason after it may differ from case to case.
        if (!r) {
            EXPECT_TRUE(r.error().message().starts_with("invalid RFC 3339 date-time: ")) << r.error().full();
        }
    }
}

TEST(DateTimeParse, StricterAndLooserSyntaxes) {
    // Starts from the default switches and turns two of them off. The lower-case t and z still
    // pass below, so they do not depend on either switch.
    DateTimeSyntax strict;
    strict.space_separator = false;
    strict.utc_word = false;
    EXPECT_FALSE(parse_date_time("2024-03-01 00:00:00Z", strict).has_value());
    EXPECT_FALSE(parse_date_time("2024-03-01T00:00:00UTC", strict).has_value());
    EXPECT_TRUE(parse_date_time("2024-03-01t00:00:00z", strict).has_value());
    EXPECT_FALSE(parse_date_time("2024-03-01T00:00:60Z", strict).has_value());  // leap seconds only where allowed

    // These switches admit the U+2212 minus before an offset and a second numbered 60. With the
    // offset of minus one hour, 23:00 on 29 February becomes 24:00, which is the first instant of
    // March.
    DateTimeSyntax loose;
    loose.unicode_minus = true;
    loose.leap_second = true;
    auto minus = parse_date_time("2024-02-29T23:00:00\xE2\x88\x92" "01:00", loose);
    ASSERT_TRUE(minus.has_value()) << minus.error().full();
    EXPECT_EQ(minus->seconds, march_2024);

    // 2016-12-31T23:59:60Z was a real leap second.
    auto leap = parse_date_time("2016-12-31T23:59:60.5Z", loose);
    ASSERT_TRUE(leap.has_value()) << leap.error().full();
    EXPECT_TRUE(leap->is_leap_second());
    // before and leap share the second 1'483'228'799 and differ in their nanoseconds, 900'000'000
    // against 1'500'000'000, while after has the next second and no fraction. Comparing seconds
    // first and nanoseconds next puts the leap second between the two.
    const auto before = parse_date_time("2016-12-31T23:59:59.9Z").value();
    const auto after = parse_date_time("2017-01-01T00:00:00Z").value();
    EXPECT_LT(before, *leap);
    EXPECT_LT(*leap, after);
    EXPECT_EQ(format_date_time(*leap), "2016-12-31T23:59:60.500Z");
    // Converted through an offset, the leap second stays second 60 of its minute.
    auto shifted = parse_date_time("2017-01-01T00:59:60+01:00", loose);
    ASSERT_TRUE(shifted.has_value());
    EXPECT_EQ(format_date_time(*shifted), "2016-12-31T23:59:60Z");
}

// A leap second reads the same in JSON fields as in log lines: the instant is the
// second before it with nanoseconds of 1e9 and more, so it orders after 23:59:59.999999999
// and before the next minute, and it is written back as second 60.
TEST(DateTimeParse, LeapSecondInJsonFieldsAsInLogLines) {
    // Each instant keeps the seconds of 23:59:59 and adds 1e9 to the fraction, so second 60.25 is
    // stored with 1'250'000'000 nanoseconds. That case also gets there through its offset, as
    // 00:59:60 less one hour.
    const struct {
        std::string text;
        DateTime t;
        std::string written;
    } cases[] = {
        {"2016-12-31T23:59:60Z", {1'483'228'799, 1'000'000'000}, "2016-12-31T23:59:60Z"},
        {"2016-12-31T23:59:60.999999999Z", {1'483'228'799, 1'999'999'999}, "2016-12-31T23:59:60.999999999Z"},
        {"2017-01-01T00:59:60.25+01:00", {1'483'228'799, 1'250'000'000}, "2016-12-31T23:59:60.250Z"},
        {"2016-12-31 23:59:60utc", {1'483'228'799, 1'000'000'000}, "2016-12-31T23:59:60Z"},
        {"9999-12-31T23:59:60Z", {253'402'300'799, 1'000'000'000}, "9999-12-31T23:59:60Z"},
    };
    for (const auto& c : cases) {
        auto json = parse_date_time(c.text, json_date_time_syntax);
        ASSERT_TRUE(json.has_value()) << c.text << ": " << json.error().full();
        EXPECT_EQ(*json, c.t) << c.text;
        EXPECT_EQ(format_date_time(*json), c.written) << c.text;
        // A text with a space between date and time is tried with the JSON syntax alone, because
        // in a log line the first space ends the stamp.
        if (c.text.find(' ') == std::string::npos) {
            auto log = parse_date_time(c.text, log_line_date_time_syntax);
            ASSERT_TRUE(log.has_value()) << c.text;
            EXPECT_EQ(*log, *json) << c.text;
        }
    }
    const DateTime leap = parse_date_time("2016-12-31T23:59:60Z").value();
    EXPECT_LT(parse_date_time("2016-12-31T23:59:59.999999999Z").value(), leap);
    EXPECT_LT(leap, parse_date_time("2016-12-31T23:59:60.5Z").value());
    // Even the largest leap fraction, 1'999'999'999 nanoseconds, sorts below the next minute,
    // since the seconds are compared first and differ by one.
    EXPECT_LT(parse_date_time("2016-12-31T23:59:60.999999999Z").value(), parse_date_time("2017-01-01T00:00:00Z").value());
    // On the system clock, where no second 60 exists, it is the next second's start.
    EXPECT_EQ(to_sys(leap), to_sys(parse_date_time("2017-01-01T00:00:00Z").value()));
}

// Only instants whose UTC form has a four-digit year are read, whatever the offset.
TEST(DateTimeParse, UtcYearMustStayWithin0000And9999) {
    // The year is judged after the offset is applied. On the first day of 0000, 00:30 at +00:30 is
    // exactly the start of the year and passes, while at +01:00 it is 23:30 of the year before and
    // is refused. The leap second that ends 9999 passes because its seconds value is still that of
    // 23:59:59.
    const struct {
        std::string text;
        std::optional<std::string> utc;  // nullopt: refused
    } cases[] = {
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
        {"0000-01-01T00:30:00+00:30", "0000-01-01T00:00:00Z"},
        {"0000-01-01T00:30:00+01:00", std::nullopt},
        {"0000-01-01T00:00:00.5+00:01", std::nullopt},
        {"0000-01-01T00:00:00-23:59", "0000-01-01T23:59:00Z"},
        {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z"},
        {"9999-12-31T22:30:00-01:00", "9999-12-31T23:30:00Z"},
        {"9999-12-31T23:30:00-01:00", std::nullopt},
        {"9999-12-31T23:59:59-00:01", std::nullopt},
        {"9999-12-31T23:59:60Z", "9999-12-31T23:59:60Z"},
        {"9999-12-31T23:59:60-00:01", std::nullopt},
        {"9999-12-31T23:59:00+23:59", "9999-12-31T00:00:00Z"},
    };
    for (const auto& c : cases) {
        // The year limit must hold under both syntaxes, so the texts here use only spellings that
        // both of them take.
        for (const auto* syntax : {&json_date_time_syntax, &log_line_date_time_syntax}) {
            auto r = parse_date_time(c.text, *syntax);
            if (c.utc) {
                ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().full();
                EXPECT_EQ(format_date_time(*r), *c.utc) << c.text;
            } else {
                ASSERT_FALSE(r.has_value()) << c.text << " read as " << format_date_time(*r);
                // The whole message is compared, since a refusal for bad syntax begins with the
                // same prefix and would otherwise pass for a range refusal.
                EXPECT_EQ(r.error().full(), "invalid RFC 3339 date-time: the instant in UTC falls outside the years 0000 to 9999")
                    << c.text;
            }
        }
        // A stamp counts only with a space behind it, hence the added word. Without it, the
        // accepted texts would give nullopt too.
        EXPECT_EQ(log_line_time_stamp(c.text + " message").has_value(), c.utc.has_value()) << c.text;
    }
}

// The instant may lie outside the years the parser reads, because the formatter has no such limit.
struct Written {
    DateTime t;
    std::string text;
};

// The fraction takes 0, 3, 6 or 9 digits, the shortest of these that loses nothing: 120'000 ns is
// written .000120 rather than .00012, and 1 ns needs all nine digits.
TEST(DateTimeFormat, WritesUtcWithTheFewestExactFractionDigits) {
    // The last two instants lie one second outside the four-digit years. They are still written,
    // with a sign in front of the year.
    const Written cases[] = {
        {{0, 0}, "1970-01-01T00:00:00Z"},
        {{march_2024, 0}, "2024-03-01T00:00:00Z"},
        {{march_2024, 500'000'000}, "2024-03-01T00:00:00.500Z"},
        {{march_2024, 1'000'000}, "2024-03-01T00:00:00.001Z"},
        {{march_2024, 120'000}, "2024-03-01T00:00:00.000120Z"},
        {{march_2024, 123'456'789}, "2024-03-01T00:00:00.123456789Z"},
        {{march_2024, 1}, "2024-03-01T00:00:00.000000001Z"},
        {{march_2024 - 1, 999'000'000}, "2024-02-29T23:59:59.999Z"},
        {{-1, 0}, "1969-12-31T23:59:59Z"},
        {{253'402'300'799, 0}, "9999-12-31T23:59:59Z"},
        {{253'402'300'800, 0}, "+10000-01-01T00:00:00Z"},
        {{-62'167'219'201, 0}, "-0001-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_date_time(c.t), c.text);
}

// Only a text that is already in the written form can come back unchanged: capital T and Z, in
// UTC, with 0, 3, 6 or 9 fraction digits.
TEST(DateTimeFormat, RoundTripsThroughTheParser) {
    const std::string texts[] = {
        "2024-06-15T08:09:10Z", "2000-02-29T23:59:59.999999Z", "1999-12-31T00:00:00.000000007Z",
        "0001-01-01T00:00:00Z",
    };
    for (const auto& s : texts) {
        auto t = parse_date_time(s);
        ASSERT_TRUE(t.has_value()) << s;
        EXPECT_EQ(format_date_time(*t), s);
    }
    // The other spellings are normalised: 01:30 less its offset is midnight, the space becomes T,
    // and .10 is padded to .100.
    EXPECT_EQ(format_date_time(parse_date_time("2024-03-01 01:30:00.10+01:30").value()),
              "2024-03-01T00:00:00.100Z");
}

TEST(DateTimeClock, SystemClockAndMinuteArithmetic) {
    const auto tp = std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} + std::chrono::milliseconds(1500);
    const DateTime t = from_sys(tp);
    EXPECT_EQ(t, (DateTime{march_2024 + 1, 500'000'000}));
    EXPECT_EQ(to_sys(t), tp);
    // The split into seconds and nanoseconds rounds down, not towards zero: -250 ms is second -1
    // plus 750'000'000 ns. Rounding towards zero would leave second 0 with a negative fraction.
    EXPECT_EQ(from_sys(std::chrono::system_clock::time_point{} - std::chrono::milliseconds(250)),
              (DateTime{-1, 750'000'000}));

    // Adding minutes changes the seconds alone, so the half second survives in both directions,
    // and going back one minute from 00:00:01.5 crosses into 29 February.
    EXPECT_EQ(format_date_time(add_minutes(t, 90)), "2024-03-01T01:30:01.500Z");
    EXPECT_EQ(format_date_time(add_minutes(t, -1)), "2024-02-29T23:59:01.500Z");

    // The current time has no fixed expected value, so it is bracketed by two readings of the
    // system clock. Equality is allowed because readings close together can return the same tick.
    const auto before = std::chrono::system_clock::now();
    const DateTime now = now_utc();
    const auto after = std::chrono::system_clock::now();
    EXPECT_LE(from_sys(before), now);
    EXPECT_LE(now, from_sys(after));
}

// to_civil splits an instant into UTC calendar fields and holds the fraction in nanoseconds, so
// .016 becomes 16'000'000. The last check sends the fields back through from_civil and must find
// the original text again.
TEST(DateTimeCivil, FieldsOfAnInstant) {
    const CivilTime c = to_civil(parse_date_time("2024-02-29T13:14:15.016Z").value());
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 2u);
    EXPECT_EQ(c.day, 29u);
    EXPECT_EQ(c.hour, 13u);
    EXPECT_EQ(c.minute, 14u);
    EXPECT_EQ(c.second, 15u);
    EXPECT_EQ(c.nanos, 16'000'000u);
    EXPECT_EQ(format_date_time(from_civil(c)), "2024-02-29T13:14:15.016Z");
}

// Everything before the first space must be one complete date-time in the log syntax, which wants
// T rather than a space and takes Z or an offset but not the word UTC. A line that fails this
// gives nullopt, not an error.
TEST(DateTimeLogLine, FirstWordDecidesWhetherALineBeginsARecord) {
    const struct {
        std::string line;
        std::optional<DateTime> stamp;
    } cases[] = {
        {"2024-03-01T00:00:00Z started", DateTime{march_2024, 0}},
        {"2024-03-01T02:00:00+02:00 converted to UTC", DateTime{march_2024, 0}},
        {"2024-02-29T23:00:00\xE2\x88\x92" "01:00 unicode minus", DateTime{march_2024, 0}},
        {"2024-02-29T23:00:00-01:00 ascii minus", DateTime{march_2024, 0}},
        {"2024-03-01t00:00:00.120z lower-case letters", DateTime{march_2024, 120'000'000}},
        {"2016-12-31T23:59:60.5Z leap second", DateTime{1'483'228'799, 1'500'000'000}},
        {"2024-03-01T00:00:00Z ", DateTime{march_2024, 0}},
        {"2024-03-01T00:00:00Z  two spaces", DateTime{march_2024, 0}},
        {"2024-03-01T00:00:00Z", std::nullopt},                 // no space after it
        {"2024-03-01T00:00:00Z\tafter a tab", std::nullopt},     // a tab is no space
        {"2024-03-01 00:00:00Z space for T", std::nullopt},
        {"2024-03-01 date only", std::nullopt},
        {"2024-03-01T00:00:00UTC word", std::nullopt},
        {"2024-03-01T00:00:00Zx trailing", std::nullopt},
        {" 2024-03-01T00:00:00Z leading space", std::nullopt},
        {"[2024-03-01T00:00:00Z] bracketed", std::nullopt},
        {"2023-02-29T00:00:00Z no such day", std::nullopt},
        {"2024-03-01T24:00:00Z hour", std::nullopt},
        {"2024-03-01T00:00:61Z second", std::nullopt},
        {"2024-03-01T00:00:00+24:00 offset", std::nullopt},
        {"2024-03-01T00:00:00.Z empty fraction", std::nullopt},
        {"", std::nullopt},
        {"    at frame (main.rs:10)", std::nullopt},
    };
    // Two optionals can be compared without a check beforehand: nullopt equals only nullopt, and
    // two stamps are compared by their instants.
    for (const auto& c : cases) EXPECT_EQ(log_line_time_stamp(c.line), c.stamp) << c.line;
}

// 00:59:60.25 at +01:00 is second 60 of 23:59 UTC on the day before. Both the 60 and the quarter
// second must survive the way from log line to text.
TEST(DateTimeLogLine, LeapSecondIsWrittenAsSecond60) {
    const auto t = log_line_time_stamp("2017-01-01T00:59:60.25+01:00 leap");
    ASSERT_TRUE(t);
    EXPECT_EQ(format_date_time(*t), "2016-12-31T23:59:60.250Z");
}

TEST(DateTimeArithmetic, MinutesBeforeIsChecked) {
    // The first second of year 0000, and the earliest instant that is returned as a result here.
    constexpr std::int64_t year_0000 = -62'167'219'200;
    // The longest span that is taken at all. One minute more gives the "out of range" error
    // checked at the end of the test.
    constexpr std::int64_t max_minutes = 153'722'867'280'912;
    // Minutes are subtracted, so -1440 moves a day forward, and the nanoseconds pass through
    // unchanged. From one hour into year 0000, 60 minutes back reaches its first second, while 61
    // would fall in the year before and is refused. -1 and -2 do the same at the end of 9999.
    // INT64_MIN matters because it has no positive counterpart: negating it before a range check
    // would overflow.
    const struct {
        DateTime from;
        std::int64_t minutes;
        std::optional<DateTime> result;
    } cases[] = {
        {{march_2024, 5}, 60, DateTime{march_2024 - 3600, 5}},
        {{march_2024, 5}, 0, DateTime{march_2024, 5}},
        {{march_2024, 5}, -1440, DateTime{march_2024 + day, 5}},
        {{year_0000 + 3600, 0}, 60, DateTime{year_0000, 0}},
        {{year_0000 + 3600, 0}, 61, std::nullopt},
        {{253'402'300'799 - 60, 0}, -1, DateTime{253'402'300'799, 0}},
        {{253'402'300'799 - 60, 0}, -2, std::nullopt},
        {{march_2024, 0}, max_minutes, std::nullopt},         // a span it takes, but far before 0000
        {{march_2024, 0}, -max_minutes, std::nullopt},
        {{march_2024, 0}, max_minutes + 1, std::nullopt},     // a span beyond the limit
        {{march_2024, 0}, -max_minutes - 1, std::nullopt},
        {{march_2024, 0}, INT64_MAX, std::nullopt},
        {{march_2024, 0}, INT64_MIN, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = minutes_before(c.from, c.minutes);
        if (c.result) {
            ASSERT_TRUE(r.has_value()) << c.minutes << ": " << r.error().full();
            EXPECT_EQ(*r, *c.result) << c.minutes;
        } else {
            EXPECT_FALSE(r.has_value()) << c.minutes;
        }
    }
    // The table asks only for some error. This pins that a span over the limit is reported as out
    // of range.
    EXPECT_NE(minutes_before({march_2024, 0}, max_minutes + 1).error().full().find("out of range"),
              std::string::npos);
}

}  // namespace
}  // namespace orv
