#pragma once
// RFC 3339 date-times as UTC instants with nanosecond precision.
//
// An instant is whole seconds since 1970-01-01T00:00:00Z plus nanoseconds. A leap
// second (written as second 60) is the preceding second with nanoseconds of 1e9 or
// more, so that instants still order correctly and 23:59:60 falls between 23:59:59
// and the next day's 00:00:00. JSON fields and log lines read it alike, and it is
// written back as second 60. The system clock has no such second: there it is the
// start of the next one.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/base/error.hpp"

namespace orv {

struct DateTime {
    std::int64_t seconds = 0;   // since the Unix epoch, in UTC
    std::uint32_t nanos = 0;    // 0..999'999'999, or up to 1'999'999'999 in a leap second

    bool is_leap_second() const { return nanos >= 1'000'000'000u; }

    friend auto operator<=>(const DateTime&, const DateTime&) = default;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// What a parse accepts beyond the strict core: four-digit year, month and day,
// "T" or "t", hours, minutes and seconds, an optional fraction of one or more
// digits (digits after the ninth are dropped), then "Z", "z" or "+HH:MM"/"-HH:MM"
// with the offset below 24 hours. The date must exist. Nothing may follow. The
// instant in UTC must lie within the years 0000 to 9999, so that it can be written
// back in the same four-digit form.
struct DateTimeSyntax {
    bool space_separator = true;  // one space may stand in for "T"
    bool utc_word = true;         // "UTC" in any letter case as an offset
    bool unicode_minus = false;   // U+2212 as the minus sign of an offset
    bool leap_second = false;     // second 60
};

// The syntax of date-time fields in JSON messages and files.
inline constexpr DateTimeSyntax json_date_time_syntax{.leap_second = true};

// The time stamp that begins a record in the daemons' log files: "T" or "t" only, no
// "UTC" word, U+2212 counts as minus, and second 60 is a leap second.
inline constexpr DateTimeSyntax log_line_date_time_syntax{
    .space_separator = false, .utc_word = false, .unicode_minus = true, .leap_second = true};

Result<DateTime> parse_date_time(std::string_view text, const DateTimeSyntax& syntax = json_date_time_syntax);

// The time stamp of a log line that begins a record: the line holds a space (U+0020)
// and the text before its first space is one whole date-time of the log line syntax.
// nullopt for any other line (it continues the record before it).
std::optional<DateTime> log_line_time_stamp(std::string_view line);

// The UTC form: date, "T", time to the second, a fraction of 3, 6 or 9 digits only
// when there is a sub-second part (the fewest that hold it exactly), "Z".
// Years outside 0000..9999, which no parse gives, get a sign and at least four digits.
std::string format_date_time(DateTime t);

// Calendar fields of an instant (second is 60 in a leap second).
struct CivilTime {
    std::int64_t year = 1970;
    unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::uint32_t nanos = 0;  // always below 1e9
};
CivilTime to_civil(DateTime t);
// The instant of calendar fields in UTC; fields out of range are not checked here.
DateTime from_civil(const CivilTime& c);

// Conversions to the system clock (a leap second maps onto the following second's start).
DateTime from_sys(std::chrono::system_clock::time_point tp);
std::chrono::system_clock::time_point to_sys(DateTime t);
DateTime now_utc();

// Whole minutes added to or taken from an instant (a leap second keeps its place in the minute).
DateTime add_minutes(DateTime t, std::int64_t minutes);

// The instants that RFC 3339 text can hold: years 0000 to 9999.
bool in_rfc3339_range(DateTime t);

// `t` moved back by `minutes` whole minutes (forward when negative), checked: the span
// must lie within +-9,223,372,036,854,775 seconds and the result within the RFC 3339 range.
Result<DateTime> minutes_before(DateTime t, std::int64_t minutes);

}  // namespace orv
