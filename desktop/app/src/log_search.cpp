// Reading the logs: the tail of each file, its split into records and the search, over
// views into the texts read, so that only the entries kept are copied.

#include "orvane/app/logs.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "log_reply.hpp"
#include "log_search.hpp"
#include "orvane/base/lowercase.hpp"
#include "orvane/base/text.hpp"
#include "orvane/platform/path.hpp"
#include "orvane/platform/shared_file.hpp"

namespace orv::app {

namespace {

bool is_ascii(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
#ifdef __SSE2__
    __m128i any = _mm_setzero_si128();
    for (; end - p >= 64; p += 64) {
        const auto* v = reinterpret_cast<const __m128i*>(p);
        any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                             _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3))));
    }
    if (_mm_movemask_epi8(any) != 0) return false;
#endif
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

// read_log_tail into `text`, whose capacity a caller may keep from call to call.
// Tells whether the text is all ASCII, as logs nearly always are: then no check of its
// UTF-8 is needed, nor any lower-casing beyond A to Z.
bool read_log_tail_into(const std::filesystem::path& path, std::string& text) {
    text.clear();
    auto file = platform::SharedFile::open_read(path);
    // A device or a FIFO has no size to start from and may never reach an end.
    if (!file || !file->is_regular()) return true;
    std::uint64_t start = 0;
    if (const auto size = file->size(); size && *size >= log_tail_size) start = *size - log_tail_size;
    // A failed move leaves the position at the beginning, so the first line is whole.
    if (start > 0 && !file->seek(start)) start = 0;
    text.reserve(log_tail_size);
    file->read_to_end(text, log_read_limit);
    const bool ascii = is_ascii(text);
    if (!ascii && !text::is_valid_utf8(text)) text = text::lossy_utf8(text);
    if (start > 0) {
        // The cut may fall inside a line; even when it does not, the first line goes.
        if (const auto lf = text.find('\n'); lf != std::string::npos) text.erase(0, lf + 1);
    }
    return ascii;
}

}  // namespace

std::string read_log_tail(const std::filesystem::path& path) {
    std::string text;
    read_log_tail_into(path, text);
    return text;
}

namespace {

bool is_blank(std::string_view line) {
    for (std::size_t pos = 0; pos < line.size();) {
        const auto c = static_cast<unsigned char>(line[pos]);
        if (c < 0x80) {
            // Continuation lines are indented: their spaces need no decoding.
            if (c != ' ' && (c < '\t' || c > '\r')) return false;
            ++pos;
            continue;
        }
        if (!text::is_white_space(text::next_code_point(line, pos))) return false;
    }
    return true;
}

// A record of a log text before anything is copied: while its lines follow each other
// in the text with nothing but a LF between them, its text is a view into the log
// text; a dropped blank line or CR makes it a joined copy.
struct Record {
    std::optional<DateTime> timestamp;
    // From the start of the first line to the end of the last one, in the log text.
    std::string_view span;
    std::uint32_t joined = no_join;  // its place in Records::joined, if any

    static constexpr std::uint32_t no_join = UINT32_MAX;
    bool is_joined() const { return joined != no_join; }
};

// The records of one text; the few joined texts apart, so that a record stays small
// and trivially destroyed.
struct Records {
    std::vector<Record> list;
    std::vector<std::string> joined;

    std::string_view text(const Record& r) const { return r.is_joined() ? std::string_view(joined[r.joined]) : r.span; }
    std::string take_text(Record& r) { return r.is_joined() ? std::move(joined[r.joined]) : std::string(r.span); }
};

void split_records(std::string_view text, Records& out) {
    std::vector<Record>& records = out.list;
    records.clear();
    out.joined.clear();
    records.reserve(text.size() / 128 + 1);
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t lf = text.find('\n', begin);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(begin, end - begin);
        // A CR belongs to the line break only right before a LF.
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        begin = end + 1;

        if (is_blank(line)) continue;
        if (auto stamp = log_line_time_stamp(line)) {
            records.push_back(Record{stamp, line});
        } else if (records.empty()) {
            records.push_back(Record{std::nullopt, line});
        } else {
            Record& last = records.back();
            const char* span_end = last.span.data() + last.span.size();
            if (!last.is_joined() && span_end + 1 != line.data()) {
                last.joined = static_cast<std::uint32_t>(out.joined.size());
                out.joined.emplace_back(last.span);
            }
            if (last.is_joined()) {
                std::string& joined = out.joined[last.joined];
                joined += '\n';
                joined += line;
            }
            const char* line_end = line.data() + line.size();
            last.span = std::string_view(last.span.data(), static_cast<std::size_t>(line_end - last.span.data()));
        }
    }
}

// The first place of `part` in `text` at or after `from`, or npos.
std::size_t find_from(std::string_view text, std::string_view part, std::size_t from) {
#ifdef __GLIBC__
    // glibc's memmem is much quicker than a memchr-and-compare loop for the short,
    // common-letter queries that people type.
    const void* at = ::memmem(text.data() + from, text.size() - from, part.data(), part.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
#else
    return text.find(part, from);
#endif
}

bool text_matches(std::string_view lower_query, std::string_view text) {
    if (lower_query.empty()) return true;
    // One buffer per thread: a call lower-cases thousands of entries.
    thread_local std::string lowered;
    text::to_lower(text, lowered);
    return find_from(lowered, lower_query, 0) != std::string_view::npos;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The first place at or after `from` where `text`, its ASCII letters lower-cased, holds
// `lower_query`, or npos: the same answer as a search of the lowered text, without
// writing the lowered text. Only places whose first, second and last query bytes
// match, either case, are compared in full.
std::size_t find_lowered(std::string_view text, std::string_view lower_query, std::size_t from) {
    const std::size_t n = lower_query.size();
    if (n == 0) return from <= text.size() ? from : std::string_view::npos;
    if (text.size() < n || from > text.size() - n) return std::string_view::npos;
    const char* const t = text.data();
    const char* const q = lower_query.data();
    const std::size_t last = text.size() - n;  // the last place a match may start
    std::size_t i = from;
#ifdef __SSE2__
    // Setting bit 0x20 makes "A" to "Z" into "a" to "z" and nothing else into a letter;
    // it is applied only where the query has a letter, so other bytes compare exactly.
    const auto fold = [](char c) {
        const int l = c | 0x20;
        return _mm_set1_epi8(static_cast<char>(l >= 'a' && l <= 'z' ? 0x20 : 0));
    };
    // The middle byte to filter on: one unlike the first and the last where there is
    // one ("o" in "error", where "server" would pass "e", "r" and "r").
    std::size_t second = n > 1 ? 1 : 0;
    for (std::size_t k = 1; k + 1 < n; ++k)
        if (q[k] != q[0] && q[k] != q[n - 1]) {
            second = k;
            break;
        }
    const __m128i c0 = _mm_set1_epi8(q[0]), c1 = _mm_set1_epi8(q[second]), c2 = _mm_set1_epi8(q[n - 1]);
    const __m128i f0 = fold(q[0]), f1 = fold(q[second]), f2 = fold(q[n - 1]);
    const auto block = [&](const char* p) {
        const __m128i a = _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), f0), c0);
        const __m128i b =
            _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + second)), f1), c1);
        const __m128i c =
            _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1)), f2), c2);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), c)));
    };
    while (i + 31 <= last) {
        const unsigned mask = block(t + i) | block(t + i + 16) << 16;
        for (unsigned m = mask; m != 0; m &= m - 1) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(m));
            std::size_t k = 1;
            while (k + 1 < n && lower_ascii(t[at + k]) == q[k]) ++k;
            if (k + 1 >= n) return at;
        }
        i += 32;
    }
#endif
    for (; i <= last; ++i) {
        std::size_t k = 0;
        while (k < n && lower_ascii(t[i + k]) == q[k]) ++k;
        if (k == n) return i;
    }
    return std::string_view::npos;
}

// Which records of `text` match, in one pass over the whole text where that gives the
// same answer as one record at a time: lower-casing ASCII keeps every offset, so a
// record whose lines lie back to back in the text matches when a match of the lowered
// text lies inside its span. Other records are tested one by one.
void mark_matches(std::string_view text, bool ascii, const Records& all, std::string_view lower_query,
                  std::vector<char>& matched) {
    const std::vector<Record>& records = all.list;
    matched.assign(records.size(), lower_query.empty() ? 1 : 0);
    if (lower_query.empty()) return;
    if (!ascii) {
        for (std::size_t i = 0; i < records.size(); ++i) matched[i] = text_matches(lower_query, all.text(records[i]));
        return;
    }
    const auto offset = [&](std::string_view part) { return static_cast<std::size_t>(part.data() - text.data()); };
    std::size_t from = 0, r = 0;
    while (r < records.size() && from < text.size()) {
        const std::size_t at = find_lowered(text, lower_query, from);
        if (at == std::string_view::npos) break;
        while (r < records.size() && offset(records[r].span) + records[r].span.size() <= at) ++r;
        if (r == records.size()) break;
        const Record& rec = records[r];
        const std::size_t begin = offset(rec.span), end = begin + rec.span.size();
        if (at < begin) {
            from = at + 1;  // in a dropped blank line or CR
            continue;
        }
        if (!rec.is_joined() && at + lower_query.size() <= end) matched[r] = 1;
        // A later match that starts in this record ends later still.
        from = end;
        ++r;
    }
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].is_joined()) matched[i] = text_matches(lower_query, all.text(records[i]));
}

}  // namespace

std::vector<LogEntry> parse_log_entries(std::string_view source, std::string_view text) {
    std::vector<LogEntry> entries;
    Records records;
    split_records(text, records);
    entries.reserve(records.list.size());
    for (Record& r : records.list) entries.push_back(LogEntry{r.timestamp, source, records.take_text(r)});
    return entries;
}

bool matches_query(std::string_view lower_query, const LogEntry& entry) {
    return text_matches(lower_query, entry.text);
}

namespace {

// The kept records of both logs of the folder, oldest first: `take` is called once,
// while the texts are alive, with their count and a function that gives the i-th as
// (its records, the record, its source name).
template <typename Take>
Result<void> select_logs(const std::filesystem::path& logs_dir, std::optional<std::int64_t> since_minutes,
                         std::string_view query, DateTime now, Take&& take) {
    std::optional<DateTime> cutoff;
    if (since_minutes) {
        auto c = minutes_before(now, *since_minutes);
        if (!c) return fail("Unable to apply sinceMinutes " + std::to_string(*since_minutes), c.error());
        cutoff = *c;
    }
    const std::string lower_query = text::to_lower(query);

    // Records are filtered and ordered in place; only the entries that are returned
    // get their text copied. The sort key puts entries without a time stamp first and
    // keeps equal instants in collection order (sources in table order, each in file
    // order), which makes the sort stable.
    struct Kept {
        std::int64_t seconds;  // INT64_MIN without a time stamp
        std::uint32_t nanos;
        std::uint32_t order;
        std::uint32_t source;
        std::uint32_t record;
        bool operator<(const Kept& o) const {
            if (seconds != o.seconds) return seconds < o.seconds;
            if (nanos != o.nanos) return nanos < o.nanos;
            return order < o.order;
        }
    };
    // The buffers are kept from call to call, so that a call does not map and fault in
    // a fresh megabyte or two each time; and shared by the threads of the blocking
    // pool, the last used first, since a set of one's own per thread would be cold in
    // the caches by the time that thread's turn comes again.
    struct Buffers {
        std::array<std::string, LOG_SOURCES.size()> texts;
        std::array<Records, LOG_SOURCES.size()> records;
        std::vector<Kept> kept;
        std::vector<char> matched;
    };
    static std::mutex spare_lock;
    static std::vector<std::unique_ptr<Buffers>> spare;
    std::unique_ptr<Buffers> buffers;
    {
        const std::lock_guard lock(spare_lock);
        if (!spare.empty()) {
            buffers = std::move(spare.back());
            spare.pop_back();
        }
    }
    if (!buffers) buffers = std::make_unique<Buffers>();
    struct GiveBack {
        std::unique_ptr<Buffers>& buffers;
        ~GiveBack() {
            const std::lock_guard lock(spare_lock);
            try {
                spare.push_back(std::move(buffers));
            } catch (const std::bad_alloc&) {
                // Then the next call makes a set of its own.
            }
        }
    } give_back{buffers};
    auto& [texts, records, kept, matched] = *buffers;
    kept.clear();
    std::array<std::size_t, LOG_SOURCES.size() + 1> source_begin{};
    for (std::size_t s = 0; s < LOG_SOURCES.size(); ++s) {
        const bool ascii = read_log_tail_into(platform::join(logs_dir, LOG_SOURCES[s].file_name), texts[s]);
        split_records(texts[s], records[s]);
        mark_matches(texts[s], ascii, records[s], lower_query, matched);
        for (std::size_t i = 0; i < records[s].list.size(); ++i) {
            const Record& r = records[s].list[i];
            if (cutoff && r.timestamp && *r.timestamp < *cutoff) continue;
            if (!matched[i]) continue;
            kept.push_back({r.timestamp ? r.timestamp->seconds : INT64_MIN, r.timestamp ? r.timestamp->nanos : 0,
                            static_cast<std::uint32_t>(kept.size()), static_cast<std::uint32_t>(s),
                            static_cast<std::uint32_t>(i)});
        }
        source_begin[s + 1] = kept.size();
    }
    // A daemon's log is nearly always in time order already; then merging is enough.
    bool runs_sorted = true;
    for (std::size_t s = 0; s < LOG_SOURCES.size() && runs_sorted; ++s)
        runs_sorted = std::is_sorted(kept.begin() + static_cast<std::ptrdiff_t>(source_begin[s]),
                                     kept.begin() + static_cast<std::ptrdiff_t>(source_begin[s + 1]));
    if (runs_sorted) {
        for (std::size_t s = 1; s < LOG_SOURCES.size(); ++s)
            std::inplace_merge(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(source_begin[s]),
                               kept.begin() + static_cast<std::ptrdiff_t>(source_begin[s + 1]));
    } else {
        std::sort(kept.begin(), kept.end());
    }
    const std::size_t first = kept.size() > log_entry_limit ? kept.size() - log_entry_limit : 0;

    take(kept.size() - first, [&](std::size_t i) -> std::tuple<Records&, Record&, std::string_view> {
        const Kept& k = kept[first + i];
        return {records[k.source], records[k.source].list[k.record], LOG_SOURCES[k.source].name};
    });
    return {};
}

}  // namespace

namespace detail {

Result<std::string> read_logs_json_at(const std::filesystem::path& logs_dir, std::optional<std::int64_t> since_minutes,
                                      std::string_view query, DateTime now) {
    std::string out;
    auto done = select_logs(logs_dir, since_minutes, query, now, [&](std::size_t count, auto kept) {
        out = reply_json(count, [&](std::size_t i) {
            auto [records, r, source] = kept(i);
            return std::tuple<const std::optional<DateTime>&, std::string_view, std::string_view>(r.timestamp, source,
                                                                                                  records.text(r));
        });
    });
    if (!done) return std::unexpected(done.error());
    return out;
}

}  // namespace detail

Result<std::vector<LogEntry>> read_logs_at(const std::filesystem::path& logs_dir,
                                           std::optional<std::int64_t> since_minutes, std::string_view query,
                                           DateTime now) {
    std::vector<LogEntry> entries;
    auto done = select_logs(logs_dir, since_minutes, query, now, [&](std::size_t count, auto kept) {
        entries.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            auto [records, r, source] = kept(i);
            entries.push_back(LogEntry{r.timestamp, source, records.take_text(r)});
        }
    });
    if (!done) return std::unexpected(done.error());
    return entries;
}

Result<std::vector<LogEntry>> read_logs(const desktop::DesktopPaths& paths, std::optional<std::int64_t> since_minutes,
                                        std::string_view query) {
    return read_logs_at(desktop::clone_logs_dir(paths).native(), since_minutes, query, now_utc());
}

}  // namespace orv::app
