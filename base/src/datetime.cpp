/*
 * Converts between RFC 3339 text, instants, calendar fields and the system clock. Text is checked
 * field by field, its date becomes a day count from 1970-01-01, and the time of day and offset are
 * folded in to give UTC seconds; formatting runs the inverse day arithmetic and pads each field.
 * Log lines first try a reader for the common layouts, which remembers the last minute it read on
 * each thread, and fall back to the general parser. A leap second travels through all of this as
 * second 59 with a billion added to the nanoseconds.
 */
#include "orvane/base/datetime.hpp"

#include <cstdint>
#include <cstring>

namespace orv {
namespace {

constexpr std::int64_t seconds_per_day = 86'400;
constexpr std::uint32_t nanos_per_second = 1'000'000'000u;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so that the leap day comes last and month lengths follow one
    // formula; January and February belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives era -1 and yoe 399, keeping yoe within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and the epoch.
    // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 -
    // 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of days_from_civil, through the same years that begin in March. Day 0 becomes
// 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which is January 1st; the last line adds
// the year back for January and February, giving 1970.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days gathered so far before dividing by 365, so that the last day of a
    // leap year does not spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12, since it indexes the table directly; both parsers test the month before
// they call this.
unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap_year(y) ? 29 : days[m - 1];
}

// A cursor over the text; every reader reports what it expected where.
class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}

    bool at_end() const { return pos_ >= s_.size(); }
    std::size_t pos() const { return pos_; }
    // Gives '\0' at the end, which a NUL in the text would give too, so callers that must tell
    // them apart also ask at_end().
    char peek() const { return at_end() ? '\0' : s_[pos_]; }
    bool starts_with(std::string_view w) const { return s_.substr(pos_).starts_with(w); }
    // Does no bounds check: the caller must have seen these characters already. The position must
    // stay within the text, because digits() subtracts it from the size and starts_with() passes
    // it to substr.
    void skip(std::size_t n) { pos_ += n; }

    // Reads exactly `count` digits. On failure the cursor stays where it was, but `value` may hold
    // a partial number.
    bool digits(std::size_t count, unsigned& value) {
        value = 0;
        if (s_.size() - pos_ < count) return false;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = s_[pos_ + i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        pos_ += count;
        return true;
    }
    bool literal(char c) {
        if (peek() != c || at_end()) return false;
        ++pos_;
        return true;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

Result<DateTime> invalid(std::string_view why) {
    return fail("invalid RFC 3339 date-time: " + std::string(why));
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Decimal digits, at least `width` of them; by hand, since every log entry of a reply
// writes seven of these.
void append_padded(std::string& out, std::uint64_t v, int width) {
    // 24 characters hold the 20 digits of the largest 64-bit value; `width` must not exceed the
    // buffer either. Digits are filled in from the end, and the loop runs at least once so that 0
    // still yields a digit.
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (end - p < width) *--p = '0';
    out.append(p, end);
}

}  // namespace

// Checks run in the order of the text, so the error names the first fault met. The range of the
// UTC instant can be judged only at the end, once the offset is known.
Result<DateTime> parse_date_time(std::string_view text, const DateTimeSyntax& syntax) {
    Scanner in(text);
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!in.digits(4, year) || !in.literal('-') || !in.digits(2, month) || !in.literal('-') ||
        !in.digits(2, day))
        return invalid("expected a date as YYYY-MM-DD");
    if (month < 1 || month > 12) return invalid("month out of range");
    // Relies on the month check just above. The year matters for February: 2024-02-29 passes,
    // 2023-02-29 does not.
    if (day < 1 || day > days_in_month(year, month)) return invalid("no such day in that month");

    const char sep = in.peek();
    if (!in.at_end() && (sep == 'T' || sep == 't' || (sep == ' ' && syntax.space_separator)))
        in.skip(1);
    else
        return invalid("expected \"T\" between date and time");

    if (!in.digits(2, hour) || !in.literal(':') || !in.digits(2, minute) || !in.literal(':') ||
        !in.digits(2, second))
        return invalid("expected a time as hh:mm:ss");
    if (hour > 23) return invalid("hour out of range");
    if (minute > 59) return invalid("minute out of range");
    if (second > (syntax.leap_second ? 60u : 59u)) return invalid("second out of range");

    std::uint32_t nanos = 0;
    if (in.literal('.')) {
        std::size_t count = 0;
        // `count` goes on past nine, so that extra digits are consumed without changing `nanos`,
        // which therefore stays below 1e9.
        for (; !in.at_end() && in.peek() >= '0' && in.peek() <= '9'; in.skip(1), ++count)
            if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(in.peek() - '0');
        if (count == 0) return invalid("expected digits after the decimal point");
        // Scales a short fraction up to nanoseconds: ".5" is read as 5 with count 1, and eight
        // more factors of ten make 500,000,000.
        for (; count < 9; ++count) nanos *= 10;
    }

    std::int64_t offset_seconds = 0;
    // Nothing to do for "Z": the offset stays zero.
    if (in.literal('Z') || in.literal('z')) {
    } else if (syntax.utc_word && in.pos() + 3 <= text.size() &&
               equals_ignoring_ascii_case(text.substr(in.pos(), 3), "UTC")) {
        in.skip(3);
    } else {
        int sign = 0;
        constexpr std::string_view unicode_minus = "\xE2\x88\x92";
        if (in.literal('+')) sign = 1;
        else if (in.literal('-')) sign = -1;
        else if (syntax.unicode_minus && in.starts_with(unicode_minus)) {
            in.skip(unicode_minus.size());
            sign = -1;
        } else {
            return invalid("expected an offset such as \"Z\" or \"+01:00\"");
        }
        unsigned oh = 0, om = 0;
        if (!in.digits(2, oh) || !in.literal(':') || !in.digits(2, om))
            return invalid("expected an offset as +hh:mm");
        if (oh > 23 || om > 59) return invalid("offset out of range");
        // The cast comes before the sign is applied, since a negative int times an unsigned value
        // would wrap around.
        offset_seconds = sign * static_cast<std::int64_t>(oh * 3600 + om * 60);
    }
    if (!in.at_end()) return invalid("unexpected text after the offset");

    DateTime t;
    const unsigned base_second = second == 60 ? 59 : second;
    // The written time is local to its offset, so the offset is subtracted: 08:15:30+02:00 is
    // 06:15:30Z. Offsets are whole minutes, so the 59 that stands for second 60 is still a 59 in
    // UTC and is written back as 60.
    t.seconds = days_from_civil(year, month, day) * seconds_per_day + hour * 3600 + minute * 60 +
                base_second - offset_seconds;
    t.nanos = nanos + (second == 60 ? nanos_per_second : 0);
    // An offset can carry the instant out of the four-digit years.
    if (!in_rfc3339_range(t)) return invalid("the instant in UTC falls outside the years 0000 to 9999");
    return t;
}

CivilTime to_civil(DateTime t) {
    const bool leap = t.is_leap_second();
    std::int64_t days = t.seconds / seconds_per_day;
    std::int64_t rest = t.seconds % seconds_per_day;
    // Rounds down for instants before 1970: -1 second gives day -1 and 86399, which is
    // 1969-12-31T23:59:59, not a negative time on day 0.
    if (rest < 0) {
        rest += seconds_per_day;
        --days;
    }
    CivilTime c;
    civil_from_days(days, c.year, c.month, c.day);
    c.hour = static_cast<unsigned>(rest / 3600);
    c.minute = static_cast<unsigned>(rest / 60 % 60);
    // Gives 60 only when the stored second is the 59th of its minute, as parse_date_time and
    // from_civil store it.
    c.second = static_cast<unsigned>(rest % 60) + (leap ? 1 : 0);
    c.nanos = leap ? t.nanos - nanos_per_second : t.nanos;
    return c;
}

// Undoes to_civil: second 60 is stored as 59 with 1e9 added to the nanoseconds, so a leap second
// survives the round trip.
DateTime from_civil(const CivilTime& c) {
    DateTime t;
    const unsigned second = c.second == 60 ? 59 : c.second;
    t.seconds = days_from_civil(c.year, c.month, c.day) * seconds_per_day + c.hour * 3600 +
                c.minute * 60 + second;
    t.nanos = c.nanos + (c.second == 60 ? nanos_per_second : 0);
    return t;
}

std::string format_date_time(DateTime t) {
    const CivilTime c = to_civil(t);
    std::string out;
    out.reserve(32);
    if (c.year < 0 || c.year > 9999) out += c.year < 0 ? '-' : '+';
    // append_padded takes an unsigned value, so the sign is written separately above and the
    // magnitude passed here.
    append_padded(out, static_cast<std::uint64_t>(c.year < 0 ? -c.year : c.year), 4);
    out += '-';
    append_padded(out, c.month, 2);
    out += '-';
    append_padded(out, c.day, 2);
    out += 'T';
    append_padded(out, c.hour, 2);
    out += ':';
    append_padded(out, c.minute, 2);
    out += ':';
    append_padded(out, c.second, 2);
    if (c.nanos != 0) {
        out += '.';
        // Tries the shortest form first: 120,000,000 ns gives ".120", 1,500,000 gives ".001500"
        // and 1,500 gives ".000001500".
        if (c.nanos % 1'000'000 == 0) append_padded(out, c.nanos / 1'000'000, 3);
        else if (c.nanos % 1'000 == 0) append_padded(out, c.nanos / 1'000, 6);
        else append_padded(out, c.nanos, 9);
    }
    out += 'Z';
    return out;
}

DateTime from_sys(std::chrono::system_clock::time_point tp) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
    DateTime t;
    t.seconds = ns / 1'000'000'000;
    std::int64_t rest = ns % 1'000'000'000;
    // Nanoseconds must not be negative, so times before the epoch borrow a second: -1 ns becomes
    // second -1 with 999,999,999 ns.
    if (rest < 0) {
        rest += 1'000'000'000;
        --t.seconds;
    }
    t.nanos = static_cast<std::uint32_t>(rest);
    return t;
}

std::chrono::system_clock::time_point to_sys(DateTime t) {
    // The fraction within a leap second is dropped, so every instant in it maps to the same clock
    // time.
    const std::int64_t seconds = t.is_leap_second() ? t.seconds + 1 : t.seconds;
    const std::uint32_t nanos = t.is_leap_second() ? 0 : t.nanos;
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
}

DateTime now_utc() { return from_sys(std::chrono::system_clock::now()); }

// Leaves the nanoseconds alone and checks neither overflow nor range; minutes_before is the
// checked form.
DateTime add_minutes(DateTime t, std::int64_t minutes) {
    t.seconds += minutes * 60;
    return t;
}

namespace {

bool two_digits(const char* p, unsigned& v) {
    // A character below '0' wraps to a huge unsigned value, so the single test against 9 refuses
    // characters on both sides of the digits. `v` is meaningful only when the result is true.
    const unsigned a = static_cast<unsigned char>(p[0]) - '0', b = static_cast<unsigned char>(p[1]) - '0';
    v = a * 10 + b;
    return a <= 9 && b <= 9;
}

// The forms that daemons write, "2024-06-10T08:15:30.123Z" or with "+02:00", read
// without the general parser's cursor and error texts. Anything else, valid or not,
// gives nullopt and goes to the general parser, which keeps the last word on it.
std::optional<DateTime> common_log_time_stamp(std::string_view w) {
    // Lines of a log come many to the minute: the date, hour and minute of the last
    // stamp read on this thread, checked already, need no second reading.
    struct Minute {
        // The first 16 characters, such as "2024-06-10T08:15", with no terminator.
        char text[16];
        // That minute as if it were written in UTC; the offset differs from line to line and is
        // applied after the lookup.
        std::int64_t seconds;
    };
    // One per thread, so no lock is needed. INT64_MIN marks it as empty.
    thread_local Minute last{{}, INT64_MIN};
    const char* p = w.data();
    // The shortest stamp, "2024-06-10T08:15:30Z", has 20 characters; this makes the 16-byte
    // comparison and the fixed indexes up to 19 below stay within the word.
    if (w.size() < 20) return std::nullopt;
    std::int64_t minute_seconds = last.seconds;
    if (minute_seconds == INT64_MIN || std::memcmp(last.text, p, sizeof last.text) != 0) {
        unsigned hi = 0, lo = 0, month = 0, day = 0, hour = 0, minute = 0;
        if (!two_digits(p, hi) || !two_digits(p + 2, lo) || p[4] != '-' || !two_digits(p + 5, month) ||
            p[7] != '-' || !two_digits(p + 8, day) || (p[10] != 'T' && p[10] != 't') || !two_digits(p + 11, hour) ||
            p[13] != ':' || !two_digits(p + 14, minute))
            return std::nullopt;
        const unsigned year = hi * 100 + lo;
        if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59)
            return std::nullopt;
        minute_seconds = days_from_civil(year, month, day) * seconds_per_day + hour * 3600 + minute * 60;
        // Stored only after the checks above, since a later match skips them. The rest of this
        // stamp may still be refused without spoiling the entry.
        std::memcpy(last.text, p, sizeof last.text);
        last.seconds = minute_seconds;
    }
    unsigned second = 0;
    if (p[16] != ':' || !two_digits(p + 17, second) || second > 60) return std::nullopt;
    std::size_t i = 19;
    std::uint32_t nanos = 0;
    if (w[i] == '.') {
        const std::size_t first = ++i;
        for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i)
            if (i - first < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(w[i] - '0');
        if (i == first) return std::nullopt;
        for (std::size_t count = i - first; count < 9; ++count) nanos *= 10;
    }
    std::int64_t offset_seconds = 0;
    // Both branches require the offset to end exactly at the end of the word. The length test
    // comes first, so nothing is read when a fraction ran to the end.
    if (i + 1 == w.size() && (w[i] == 'Z' || w[i] == 'z')) {
    } else if (i + 6 == w.size() && (w[i] == '+' || w[i] == '-') && w[i + 3] == ':') {
        unsigned oh = 0, om = 0;
        if (!two_digits(p + i + 1, oh) || !two_digits(p + i + 4, om) || oh > 23 || om > 59) return std::nullopt;
        offset_seconds = (w[i] == '-' ? -1 : 1) * static_cast<std::int64_t>(oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    DateTime t;
    const unsigned base_second = second == 60 ? 59 : second;
    t.seconds = minute_seconds + base_second - offset_seconds;
    t.nanos = nanos + (second == 60 ? nanos_per_second : 0);
    if (!in_rfc3339_range(t)) return std::nullopt;
    return t;
}

}  // namespace

std::optional<DateTime> log_line_time_stamp(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view word = line.substr(0, space);
    // Most lines that continue a record fail here, before a parse and its error text.
    if (word.size() < 20 || word[4] != '-' || word[7] != '-') return std::nullopt;
    // A nullopt here is not a refusal: a stamp with U+2212 in its offset, for one, is read by the
    // general parser next.
    if (auto t = common_log_time_stamp(word)) return t;
    auto t = parse_date_time(word, log_line_date_time_syntax);
    if (!t) return std::nullopt;
    return *t;
}

namespace {
// 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z.
constexpr std::int64_t rfc3339_first_second = -62'167'219'200;
constexpr std::int64_t rfc3339_end_second = 253'402'300'800;
// The longest span of minutes: i64 milliseconds' worth of whole seconds.
constexpr std::int64_t max_span_seconds = 9'223'372'036'854'775;
}  // namespace

// Looks at the seconds alone, so a leap second at the end of 9999 still counts: its stored second
// is the last one inside the range.
bool in_rfc3339_range(DateTime t) {
    return t.seconds >= rfc3339_first_second && t.seconds < rfc3339_end_second;
}

Result<DateTime> minutes_before(DateTime t, std::int64_t minutes) {
    // 153,722,867,280,912 minutes. Checking against it before multiplying keeps `minutes * 60`
    // from overflowing.
    constexpr std::int64_t max_minutes = max_span_seconds / 60;
    if (minutes > max_minutes || minutes < -max_minutes)
        return fail("a span of " + std::to_string(minutes) + " minutes is out of range");
    const std::int64_t span = minutes * 60;
    DateTime r = t;
    // The overflow test comes first, so the range is judged only on a true difference. `r` began
    // as a copy of `t` and so keeps its nanoseconds, leap second included.
    if (__builtin_sub_overflow(t.seconds, span, &r.seconds) || !in_rfc3339_range(r))
        return fail(std::to_string(minutes) + " minutes before " + format_date_time(t) +
                    " is outside the years 0000 to 9999");
    return r;
}

}  // namespace orv
