#include "orvane/app/logs.hpp"

#include <algorithm>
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
    std::string text = text::lossy_utf8(bytes);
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

}  // namespace

std::vector<LogEntry> parse_log_entries(std::string_view source, std::string_view text) {
    std::vector<LogEntry> entries;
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
            entries.push_back(LogEntry{stamp, source, std::string(line)});
        } else if (!entries.empty()) {
            auto& last = entries.back().text;
            last += '\n';
            last += line;
        } else {
            entries.push_back(LogEntry{std::nullopt, source, std::string(line)});
        }
    }
    return entries;
}

bool matches_query(std::string_view lower_query, const LogEntry& entry) {
    if (lower_query.empty()) return true;
    // One buffer per thread: a call lower-cases thousands of entries.
    thread_local std::string lowered;
    text::to_lower(entry.text, lowered);
    return lowered.find(lower_query) != std::string::npos;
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

    std::vector<LogEntry> kept;
    for (const auto& source : LOG_SOURCES) {
        const std::string text = read_log_tail(platform::join(logs_dir, source.file_name));
        for (auto& e : parse_log_entries(source.name, text)) {
            if (cutoff && e.timestamp && *e.timestamp < *cutoff) continue;
            if (matches_query(lower_query, e)) kept.push_back(std::move(e));
        }
    }
    // Entries without a time stamp compare lowest; equal ones keep their collected order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const LogEntry& a, const LogEntry& b) { return a.timestamp < b.timestamp; });
    if (kept.size() > log_entry_limit)
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() - log_entry_limit));
    return kept;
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
