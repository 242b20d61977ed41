#pragma once
// The daemons' log files as one list for the Logs page: the end of each file, split
// into records that begin with a time stamp, filtered by age and by a search text,
// ordered by time, at most the newest `log_entry_limit`, oldest first.
//
// Nothing here writes, locks or caches anything; every call reads both files anew.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio.hpp>

#include "orvane/app/command.hpp"
#include "orvane/base/datetime.hpp"
#include "orvane/base/json.hpp"
#include "orvane/desktop/paths.hpp"

namespace orv::app {

struct LogSource {
    std::string_view name;
    std::string_view file_name;
};

// In this order: equal instants list "credential" first.
inline constexpr std::array<LogSource, 2> LOG_SOURCES{{
    {"credential", "credential-daemon.log"},
    {"proxy", "proxy-daemon.log"},
}};

// The most that is read from the end of one file per call.
inline constexpr std::uint64_t log_tail_size = 524'288;
// The most that is read from one file per call: the tail and what is appended while it
// is read, up to this, so that a file that keeps growing cannot hold the reader.
inline constexpr std::size_t log_read_limit = 1'048'576;
// The most entries that one reply holds.
inline constexpr std::size_t log_entry_limit = 2000;

struct LogEntry {
    // The instant of the first line, in UTC; absent for text before a file's first
    // time-stamped line.
    std::optional<DateTime> timestamp;
    // One of the names of LOG_SOURCES (the constant itself, not a copy).
    std::string_view source;
    // The first line unchanged, then each continuation line after one LF.
    std::string text;

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// {"timestamp": RFC 3339 in UTC or null, "source": ..., "text": ...}
void write_log_entry(json::Writer& w, const LogEntry& e);
std::string log_entries_to_json(const std::vector<LogEntry>& entries);

// The last `log_tail_size` bytes of the file, and what is appended while they are read,
// up to `log_read_limit` bytes in all, as text (invalid UTF-8 becomes U+FFFD). When the
// read started past the beginning, the first, possibly cut, line is dropped (if the
// text holds a LF). Any failure gives the empty text, and so does anything that is not
// a regular file (a device, a FIFO).
std::string read_log_tail(const std::filesystem::path& path);

// The records of `text` in file order. Lines end at LF (a CR before it belongs to the
// break); blank lines are dropped; a line begins a record when its first word is a
// time stamp (see log_line_time_stamp), and any other line continues the record
// before it, or begins one without a time stamp at the start of the text.
std::vector<LogEntry> parse_log_entries(std::string_view source, std::string_view text);

// Whether the entry's text, fully lower-cased, holds `lower_query` (already lower-cased)
// as a substring. The empty query matches everything; the source is not searched.
bool matches_query(std::string_view lower_query, const LogEntry& entry);

// Both logs of the folder: entries stamped before `since_minutes` minutes ago are left
// out (entries without a time stamp stay), so are those that do not match `query`.
// Fails only when the minute count is out of range.
Result<std::vector<LogEntry>> read_logs(const desktop::DesktopPaths& paths, std::optional<std::int64_t> since_minutes,
                                        std::string_view query);
// The same with the logs folder and the current time given.
Result<std::vector<LogEntry>> read_logs_at(const std::filesystem::path& logs_dir,
                                           std::optional<std::int64_t> since_minutes, std::string_view query,
                                           DateTime now);

// "get_logs": arguments `sinceMinutes` (integer, null or absent) and `query` (text,
// required). Reads on the runtime's blocking pool; the result is the JSON array.
asio::awaitable<CommandResult> get_logs(const CommandArgs& args, CommandContext ctx);

}  // namespace orv::app
