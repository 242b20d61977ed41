#include "orvane/app/logs.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "orvane/app/app_state.hpp"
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

std::string read_log_tail(const std::filesystem::path& path) {
    auto file = platform::SharedFile::open_read(path);
    if (!file) return {};
    std::uint64_t start = 0;
    if (const auto size = file->size(); size && *size >= log_tail_size) start = *size - log_tail_size;
    // A failed move leaves the position at the beginning, so the first line is whole.
    if (start > 0 && !file->seek(start)) start = 0;
    std::string bytes;
    bytes.reserve(log_tail_size);
    file->read_to_end(bytes);
    std::string text = text::is_valid_utf8(bytes) ? std::move(bytes) : text::lossy_utf8(bytes);
    if (start > 0) {
        // The cut may fall inside a line; even when it does not, the first line goes.
        if (const auto lf = text.find('\n'); lf != std::string::npos) text.erase(0, lf + 1);
    }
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
    std::string_view view;
    std::string joined;
    bool is_joined = false;

    std::string_view text() const { return is_joined ? std::string_view(joined) : view; }
    std::string take_text() { return is_joined ? std::move(joined) : std::string(view); }
};

std::vector<Record> split_records(std::string_view text) {
    std::vector<Record> records;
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
        } else if (Record& last = records.back(); !last.is_joined && last.view.data() + last.view.size() + 1 == line.data()) {
            last.view = std::string_view(last.view.data(), last.view.size() + 1 + line.size());
        } else {
            if (!last.is_joined) {
                last.joined = std::string(last.view);
                last.is_joined = true;
            }
            last.joined += '\n';
            last.joined += line;
        }
    }
    return records;
}

bool contains(std::string_view text, std::string_view part) {
#ifdef __GLIBC__
    // glibc's memmem is much quicker than a memchr-and-compare loop for the short,
    // common-letter queries that people type.
    return ::memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
#else
    return text.find(part) != std::string_view::npos;
#endif
}

bool text_matches(std::string_view lower_query, std::string_view text) {
    if (lower_query.empty()) return true;
    // One buffer per thread: a call lower-cases thousands of entries.
    thread_local std::string lowered;
    text::to_lower(text, lowered);
    return contains(lowered, lower_query);
}

}  // namespace

std::vector<LogEntry> parse_log_entries(std::string_view source, std::string_view text) {
    std::vector<LogEntry> entries;
    for (Record& r : split_records(text)) entries.push_back(LogEntry{r.timestamp, source, r.take_text()});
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
    std::array<std::string, LOG_SOURCES.size()> texts;
    std::array<std::vector<Record>, LOG_SOURCES.size()> records;
    std::vector<Kept> kept;
    std::array<std::size_t, LOG_SOURCES.size() + 1> source_begin{};
    for (std::size_t s = 0; s < LOG_SOURCES.size(); ++s) {
        texts[s] = read_log_tail(platform::join(logs_dir, LOG_SOURCES[s].file_name));
        records[s] = split_records(texts[s]);
        for (std::size_t i = 0; i < records[s].size(); ++i) {
            const Record& r = records[s][i];
            if (cutoff && r.timestamp && *r.timestamp < *cutoff) continue;
            if (!text_matches(lower_query, r.text())) continue;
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

namespace {

// The page's arguments, read as the dispatcher reads every command's.
std::string invalid_argument(std::string_view key, const Error& why) {
    return "invalid args `" + std::string(key) + "` for command `get_logs`: " + why.full();
}

}  // namespace

asio::awaitable<CommandResult> get_logs(const CommandArgs& args, CommandContext ctx) {
    std::optional<std::int64_t> since_minutes;
    if (const json::Value* v = args.find("sinceMinutes")) {
        auto r = json::read_optional(*v, json::read_i64);
        if (!r) co_return std::unexpected(invalid_argument("sinceMinutes", r.error()));
        since_minutes = *r;
    }
    const json::Value* q = args.find("query");
    if (!q) {
        co_return std::unexpected(
            invalid_argument("query", Error("command get_logs missing required key query")));
    }
    auto query = json::read_string(*q);
    if (!query) co_return std::unexpected(invalid_argument("query", query.error()));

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
