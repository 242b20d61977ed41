#include "orvane/app/logs.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "orvane/app/app_state.hpp"
#include "orvane/app/command_args.hpp"
#include "orvane/base/lowercase.hpp"
#include "orvane/base/runtime.hpp"
#include "orvane/base/text.hpp"
#include "orvane/platform/path.hpp"
#include "orvane/platform/shared_file.hpp"

namespace orv::app {

void write_log_entry(json::Writer& w, const LogEntry& e) {
    w.begin_object();
    w.key("timestamp").optional(e.timestamp, [](json::Writer& w, DateTime t) { w.string(format_date_time(t)); });
    w.key("source").string(e.source);
    w.key("text").string(e.text);
    w.end_object();
}

std::string log_entries_to_json(const std::vector<LogEntry>& entries) {
    std::string out;
    std::size_t size = 2;
    for (const auto& e : entries) size += e.text.size() + 80;
    out.reserve(size);
    json::Writer w(out);
    w.begin_array();
    for (const auto& e : entries) write_log_entry(w, e);
    w.end_array();
    return out;
}

namespace {

// read_log_tail into `text`, whose capacity a caller may keep from call to call.
void read_log_tail_into(const std::filesystem::path& path, std::string& text) {
    text.clear();
    auto file = platform::SharedFile::open_read(path);
    // A device or a FIFO has no size to start from and may never reach an end.
    if (!file || !file->is_regular()) return;
    std::uint64_t start = 0;
    if (const auto size = file->size(); size && *size >= log_tail_size) start = *size - log_tail_size;
    // A failed move leaves the position at the beginning, so the first line is whole.
    if (start > 0 && !file->seek(start)) start = 0;
    text.reserve(log_tail_size);
    file->read_to_end(text, log_read_limit);
    if (!text::is_valid_utf8(text)) text = text::lossy_utf8(text);
    if (start > 0) {
        // The cut may fall inside a line; even when it does not, the first line goes.
        if (const auto lf = text.find('\n'); lf != std::string::npos) text.erase(0, lf + 1);
    }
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
        if (c < 0x80 && c != ' ' && (c < '\t' || c > '\r')) return false;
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
    std::string joined;
    bool is_joined = false;

    std::string_view text() const { return is_joined ? std::string_view(joined) : span; }
    std::string take_text() { return is_joined ? std::move(joined) : std::string(span); }
};

void split_records(std::string_view text, std::vector<Record>& records) {
    records.clear();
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
            records.push_back(Record{stamp, line, {}, false});
        } else if (records.empty()) {
            records.push_back(Record{std::nullopt, line, {}, false});
        } else {
            Record& last = records.back();
            const char* span_end = last.span.data() + last.span.size();
            if (!last.is_joined && span_end + 1 != line.data()) {
                last.joined = std::string(last.span);
                last.is_joined = true;
            }
            if (last.is_joined) {
                last.joined += '\n';
                last.joined += line;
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

// Which records of `text` match, in one pass over the whole text where that gives the
// same answer as one record at a time: lower-casing ASCII keeps every offset, so a
// record whose lines lie back to back in the text matches when a match of the lowered
// text lies inside its span. Other records are tested one by one.
void mark_matches(std::string_view text, const std::vector<Record>& records, std::string_view lower_query,
                  std::vector<char>& matched) {
    matched.assign(records.size(), lower_query.empty() ? 1 : 0);
    if (lower_query.empty()) return;
    thread_local std::string lowered;
    if (!text::to_lower_ascii(text, lowered)) {
        for (std::size_t i = 0; i < records.size(); ++i) matched[i] = text_matches(lower_query, records[i].text());
        return;
    }
    const auto offset = [&](std::string_view part) { return static_cast<std::size_t>(part.data() - text.data()); };
    std::size_t from = 0, r = 0;
    while (r < records.size() && from < lowered.size()) {
        const std::size_t at = find_from(lowered, lower_query, from);
        if (at == std::string_view::npos) break;
        while (r < records.size() && offset(records[r].span) + records[r].span.size() <= at) ++r;
        if (r == records.size()) break;
        const Record& rec = records[r];
        const std::size_t begin = offset(rec.span), end = begin + rec.span.size();
        if (at < begin) {
            from = at + 1;  // in a dropped blank line or CR
            continue;
        }
        if (!rec.is_joined && at + lower_query.size() <= end) matched[r] = 1;
        // A later match that starts in this record ends later still.
        from = end;
        ++r;
    }
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].is_joined) matched[i] = text_matches(lower_query, records[i].text());
}

}  // namespace

std::vector<LogEntry> parse_log_entries(std::string_view source, std::string_view text) {
    std::vector<LogEntry> entries;
    std::vector<Record> records;
    split_records(text, records);
    entries.reserve(records.size());
    for (Record& r : records) entries.push_back(LogEntry{r.timestamp, source, r.take_text()});
    return entries;
}

bool matches_query(std::string_view lower_query, const LogEntry& entry) {
    return text_matches(lower_query, entry.text);
}

Result<std::vector<LogEntry>> read_logs_at(const std::filesystem::path& logs_dir,
                                           std::optional<std::int64_t> since_minutes, std::string_view query,
                                           DateTime now) {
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
    // The buffers stay with the thread (one of the few of the blocking pool), so that
    // a call does not map and fault in a fresh megabyte or two each time.
    thread_local std::array<std::string, LOG_SOURCES.size()> texts;
    thread_local std::array<std::vector<Record>, LOG_SOURCES.size()> records;
    thread_local std::vector<Kept> kept;
    thread_local std::vector<char> matched;
    kept.clear();
    std::array<std::size_t, LOG_SOURCES.size() + 1> source_begin{};
    for (std::size_t s = 0; s < LOG_SOURCES.size(); ++s) {
        read_log_tail_into(platform::join(logs_dir, LOG_SOURCES[s].file_name), texts[s]);
        split_records(texts[s], records[s]);
        mark_matches(texts[s], records[s], lower_query, matched);
        for (std::size_t i = 0; i < records[s].size(); ++i) {
            const Record& r = records[s][i];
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

    std::vector<LogEntry> entries;
    entries.reserve(kept.size() - first);
    for (std::size_t k = first; k < kept.size(); ++k) {
        Record& r = records[kept[k].source][kept[k].record];
        entries.push_back(LogEntry{r.timestamp, LOG_SOURCES[kept[k].source].name, r.take_text()});
    }
    return entries;
}

Result<std::vector<LogEntry>> read_logs(const desktop::DesktopPaths& paths, std::optional<std::int64_t> since_minutes,
                                        std::string_view query) {
    return read_logs_at(desktop::clone_logs_dir(paths).native(), since_minutes, query, now_utc());
}

asio::awaitable<CommandResult> get_logs(const CommandArgs& args, CommandContext ctx) {
    std::optional<std::int64_t> since_minutes;
    if (const json::Value* v = args.find("sinceMinutes")) {
        auto r = json::read_optional(*v, json::read_i64);
        if (!r) co_return std::unexpected(invalid_args_text("get_logs", "sinceMinutes", r.error().full()));
        since_minutes = *r;
    }
    auto query = command_arg(args, "get_logs", "query", json::read_string);
    if (!query) co_return std::unexpected(query.error());

    auto job = [paths = desktop::clone_desktop_paths(ctx.state.paths), since_minutes,
                query = std::move(*query)]() -> Result<std::string> {
        try {
            auto entries = read_logs(paths, since_minutes, query);
            if (!entries) return std::unexpected(entries.error());
            return log_entries_to_json(*entries);
        } catch (const std::exception& e) {
            return fail(std::string("The log reading job failed: ") + e.what());
        }
    };
    auto result = co_await run_blocking(ctx.runtime.blocking(), std::move(job));
    if (!result) co_return std::unexpected(result.error().full());
    co_return std::move(*result);
}

}  // namespace orv::app
