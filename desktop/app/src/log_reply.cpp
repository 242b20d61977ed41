// The "get_logs" reply writer and its escape scan, which goes 16 bytes a step: a reply
// is mostly plain log text.

#include "orvane/app/logs.hpp"

#include <cstdint>
#include <cstring>
#include <tuple>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "log_reply.hpp"

namespace orv::app {

void write_log_entry(json::Writer& w, const LogEntry& e) {
    w.begin_object();
    w.key("timestamp").optional(e.timestamp, [](json::Writer& w, DateTime t) { w.string(format_date_time(t)); });
    w.key("source").string(e.source);
    w.key("text").string(e.text);
    w.end_object();
}

namespace {

// The JSON writer's string form, byte for byte, but in runs and straight into room
// made for the whole reply: a reply is mostly plain log text, and the writer's
// byte-at-a-time appends were a fifth of a call.
#ifdef __SSE2__
// Where a 16-byte block holds a control character, a quote or a back-slash.
__m128i escape_hits(const char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v),
                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
}
#endif

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

namespace detail {

std::size_t json_string_bound(std::string_view s) {
    std::size_t escapes = 0, i = 0;
#ifdef __SSE2__
    // Each hit is a byte of -1: subtracting the hits counts them in each byte lane, up
    // to 255 blocks before the lanes are summed.
    while (i + 16 <= s.size()) {
        __m128i counts = _mm_setzero_si128();
        for (int n = 0; n < 255 && i + 16 <= s.size(); ++n, i += 16)
            counts = _mm_sub_epi8(counts, escape_hits(s.data() + i));
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        escapes += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    }
    if (i < s.size() && s.size() >= 16) {
        // The whole last block: what it counts twice only makes the bound looser.
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(escape_hits(s.data() + s.size() - 16))); mask != 0;
             mask &= mask - 1)
            ++escapes;
        i = s.size();
    }
#endif
    for (; i < s.size(); ++i) escapes += needs_escape(static_cast<unsigned char>(s[i]));
    return s.size() + 5 * escapes + 2;
}

char* put_json_string(char* o, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    *o++ = '"';
    const char* p = s.data();
    const char* const end = p + s.size();
    const char* run = p;
    while (p < end) {
#ifdef __SSE2__
        // Lines run long between escapes: 64 bytes a step until one is near.
        while (end - p >= 64 &&
               _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(escape_hits(p), escape_hits(p + 16)),
                                              _mm_or_si128(escape_hits(p + 32), escape_hits(p + 48)))) == 0)
            p += 64;
        while (end - p >= 16) {
            const int mask = _mm_movemask_epi8(escape_hits(p));
            if (mask != 0) {
                p += __builtin_ctz(static_cast<unsigned>(mask));
                break;
            }
            p += 16;
        }
        if (end - p < 16 && p < end && s.size() >= 16) {
            // The last block again, from where the search stands.
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(escape_hits(end - 16))) >> (16 - (end - p));
            p = mask == 0 ? end : p + __builtin_ctz(mask);
        }
#endif
        while (p < end && !needs_escape(static_cast<unsigned char>(*p))) ++p;
        if (p == end) break;
        o = put_bytes(o, std::string_view(run, static_cast<std::size_t>(p - run)));
        const auto c = static_cast<unsigned char>(*p);
        *o++ = '\\';
        switch (c) {
        case '"': *o++ = '"'; break;
        case '\\': *o++ = '\\'; break;
        case '\b': *o++ = 'b'; break;
        case '\t': *o++ = 't'; break;
        case '\n': *o++ = 'n'; break;
        case '\f': *o++ = 'f'; break;
        case '\r': *o++ = 'r'; break;
        default: {
            const char u[] = {'u', '0', '0', hex[c >> 4], hex[c & 15]};
            o = put_bytes(o, std::string_view(u, sizeof u));
        }
        }
        run = ++p;
    }
    o = put_bytes(o, std::string_view(run, static_cast<std::size_t>(end - run)));
    *o++ = '"';
    return o;
}

// Entries come many to a day: the date is written once per day by format_date_time
// itself and copied from then on.
char* put_json_date_time(char* o, DateTime t) {
    static constexpr std::int64_t day = 86'400;
    thread_local std::int64_t cached_day = INT64_MIN;
    thread_local char date[11];  // "YYYY-MM-DDT"
    *o++ = '"';
    // Leap seconds and the years outside 1970 to 9999 take the general way.
    if (t.is_leap_second() || t.seconds < 0 || t.seconds >= 253'402'300'800) {
        o = put_bytes(o, format_date_time(t));
        *o++ = '"';
        return o;
    }
    const std::int64_t days = t.seconds / day;
    if (days != cached_day) {
        const std::string start = format_date_time(DateTime{days * day, 0});
        std::memcpy(date, start.data(), sizeof date);
        cached_day = days;
    }
    const auto rest = static_cast<unsigned>(t.seconds - days * day);
    const unsigned hms[3] = {rest / 3600, rest / 60 % 60, rest % 60};
    o = put_bytes(o, std::string_view(date, sizeof date));
    for (int i = 0; i < 3; ++i) {
        if (i > 0) *o++ = ':';
        *o++ = static_cast<char>('0' + hms[i] / 10);
        *o++ = static_cast<char>('0' + hms[i] % 10);
    }
    if (t.nanos != 0) {
        *o++ = '.';
        std::uint32_t digits = t.nanos, width = 9;
        if (t.nanos % 1'000'000 == 0) digits = t.nanos / 1'000'000, width = 3;
        else if (t.nanos % 1'000 == 0) digits = t.nanos / 1'000, width = 6;
        for (std::uint32_t i = width; i-- > 0; digits /= 10) o[i] = static_cast<char>('0' + digits % 10);
        o += width;
    }
    *o++ = 'Z';
    *o++ = '"';
    return o;
}

}  // namespace detail

std::string log_entries_to_json(const std::vector<LogEntry>& entries) {
    return detail::reply_json(entries.size(), [&](std::size_t i) {
        const LogEntry& e = entries[i];
        return std::tuple<const std::optional<DateTime>&, std::string_view, std::string_view>(e.timestamp, e.source,
                                                                                              e.text);
    });
}

}  // namespace orv::app
