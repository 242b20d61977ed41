// The log reader's quick paths against the plain forms they stand in for: the reply
// against the JSON writer, the whole-text search against one entry at a time, the
// usual time stamps against the general date-time parser.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "orvane/app/app_state.hpp"
#include "orvane/app/logs.hpp"
#include "orvane/base/json.hpp"
#include "orvane/base/lowercase.hpp"
#include "orvane/base/runtime.hpp"
#include "orvane/testing/support.hpp"

namespace orv::app {
namespace {

using orv::testing::TempDir;

std::string writer_json(const std::vector<LogEntry>& entries) {
    std::string s;
    json::Writer w(s);
    w.begin_array();
    for (const auto& e : entries) write_log_entry(w, e);
    w.end_array();
    return s;
}

struct Folder {
    TempDir dir;
    Runtime rt{2, 2};
    AppState state;

    static desktop::DesktopPaths paths_for(const std::filesystem::path& dir) {
        auto logs = platform::to_utf8_path(dir / "Logs");
        return desktop::DesktopPaths{*logs, *logs, *logs, "\\\\.\\pipe\\S-1-5-21\\orvane_desktop"};
    }
    Folder() : state(paths_for(dir.path())) {}

    void write(std::string_view credential, std::string_view proxy) {
        dir.write(std::filesystem::path("Logs") / "credential-daemon.log", credential);
        dir.write(std::filesystem::path("Logs") / "proxy-daemon.log", proxy);
    }
    std::vector<LogEntry> entries(std::string_view query) {
        auto r = read_logs_at(dir.path() / "Logs", std::nullopt, query, now_utc());
        EXPECT_TRUE(r.has_value());
        return r.value_or(std::vector<LogEntry>{});
    }
    CommandResult call(std::string_view query) {
        std::string args = R"({"sinceMinutes":null,"query":)";
        json::write_string(args, query);
        args += '}';
        return block_on(rt, get_logs(json::canonical(*json::parse(args)), CommandContext{state, rt}));
    }
};

TEST(LogsReply, IsWhatTheJsonWriterWrites) {
    // Every byte that needs an escape, and some that do not, at every place within and
    // across 16-byte blocks of a text.
    std::string special;
    for (int c = 1; c < 0x20; ++c)
        if (c != '\n') special += static_cast<char>(c);
    special += "\"\\\x7f/\xc3\xa9";
    std::string log;
    for (std::size_t pos = 0; pos < 40; ++pos) {
        for (char c : special) {
            std::string text(48, 'x');
            text[pos] = c;
            log += "2024-03-01T00:00:" + std::string(pos < 10 ? "0" : "") + std::to_string(pos) + "Z " + text + "\n";
        }
    }
    log += "  a continuation line with \"quotes\" and \\\\ back-slashes\n";
    // Stamps that the reply writes in other forms: other days, fractions, leap
    // seconds, years before 1970 and at the end of the range.
    for (const char* stamp :
         {"1969-12-31T23:59:59.999999999Z", "1970-01-01T00:00:00Z", "0000-01-01T00:00:00.000001Z",
          "2016-12-31T23:59:60.5Z", "2016-12-31T23:59:60Z", "9999-12-31T23:59:59.120Z", "2024-02-29T23:59:59.1+01:00",
          "2024-03-01T00:00:01.000000010-00:30", "2024-03-02T10:11:12.123456Z", "2024-03-02T10:11:12.5Z"})
        log += std::string(stamp) + " x stamped\n";
    // Texts that are all escapes, the longest form, of every length past a block.
    for (std::size_t size = 1; size <= 40; ++size) log += "2024-03-01T00:00:58Z " + std::string(size, '\x02') + "\n";
    log += "2024-03-01T00:00:59.5+01:00 the very end \x01";
    Folder f;
    f.write("a first line without a time stamp \t\n" + log, "2024-03-01T00:00:30Z proxy \\\"line\"\r\n");
    for (std::string_view query : {"", "x", "\x1f", "\"", "end", "stamped"}) {
        const auto entries = f.entries(query);
        const std::string expected = writer_json(entries);
        EXPECT_EQ(log_entries_to_json(entries), expected) << "query \"" << query << "\"";
        EXPECT_EQ(f.call(query), CommandResult(expected)) << "query \"" << query << "\"";
    }
    EXPECT_EQ(f.entries("").size(), special.size() * 40 + 53);
}

TEST(LogsSearch, FindsWhatEntryByEntryMatchingFinds) {
    // A small alphabet makes near misses common: letters in both cases, and the
    // non-letters that one bit apart from each other ("@" and "`", "[" and "{").
    const std::string alphabet = "aAbB@`[{ 1\n";
    std::mt19937 rng(7);
    const auto random_text = [&](std::size_t size) {
        std::string s;
        for (std::size_t i = 0; i < size; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 60; ++round) {
        std::string log;
        for (int r = 0; r < 30; ++r) log += "2024-03-01T00:00:00Z " + random_text(rng() % 70) + "\n";
        Folder f;
        f.write(log, "");
        const auto all = f.entries("");
        for (int q = 0; q < 12; ++q) {
            std::string query = random_text(1 + rng() % 4);
            if (query.find('\n') != std::string::npos) continue;
            std::vector<LogEntry> expected;
            for (const auto& e : all)
                if (matches_query(text::to_lower(query), e)) expected.push_back(e);
            EXPECT_EQ(f.entries(query), expected) << "round " << round << " query \"" << query << "\"";
        }
    }
}

TEST(LogsSearch, MatchesAtEveryPlaceOfALongLine) {
    Folder f;
    for (std::size_t pos = 0; pos < 70; ++pos) {
        std::string line = "2024-03-01T00:00:00Z " + std::string(80, '.');
        line.replace(21 + pos, 5, "eRrOr");
        f.write(line + "\n" + "2024-03-01T00:00:01Z " + std::string(80, '.') + "\n", "");
        const auto got = f.entries("error");
        ASSERT_EQ(got.size(), 1u) << "at " << pos;
        EXPECT_EQ(got[0].text, line);
        EXPECT_EQ(f.entries("errors").size(), 0u) << "at " << pos;
    }
}

TEST(LogLineTimeStamps, AgreeWithTheGeneralParser) {
    const std::vector<std::string> words = {
        "2024-06-10T08:15:30Z", "2024-06-10T08:15:30.123Z", "2024-06-10t08:15:30z", "2024-06-10T08:15:30.1234567891Z",
        "2024-06-10T08:15:30+02:00", "2024-06-10T08:15:30.5-23:59", "2016-12-31T23:59:60Z", "2016-12-31T23:59:60.5+01:00",
        "2024-02-29T00:00:00Z", "2023-02-29T00:00:00Z", "2000-02-29T00:00:00Z", "1900-02-29T00:00:00Z",
        "0000-01-01T00:00:00Z", "0000-01-01T00:00:00+00:01", "9999-12-31T23:59:59Z", "9999-12-31T23:59:59-00:01",
        "2024-06-10T08:15:30.Z", "2024-06-10T08:15:30", "2024-06-10T08:15:30+0200", "2024-06-10T08:15:30+02:00x",
        "2024-06-10T08:15:30\xE2\x88\x92" "02:00", "2024-06-10T08:15:30UTC", "2024-06-10 08:15:30Z", "2024-13-10T08:15:30Z",
        "2024-06-31T08:15:30Z", "2024-06-10T24:15:30Z", "2024-06-10T08:60:30Z", "2024-06-10T08:15:61Z",
        "2024-06-10T08:15:30+24:00", "2024-06-10T08:15:30+02:60", "2024-00-10T08:15:30Z", "2024-06-00T08:15:30Z",
    };
    const std::string valid = "2024-06-10T08:15:30.125+02:00";
    std::vector<std::string> all = words;
    // Each place of a valid stamp replaced by a digit, a sign, a letter or a stop.
    for (std::size_t i = 0; i < valid.size(); ++i)
        for (char c : std::string("09+-:.TZz/\x7f")) {
            std::string w = valid;
            w[i] = c;
            all.push_back(w);
        }
    for (const auto& w : all) {
        const auto general = parse_date_time(w, log_line_date_time_syntax);
        const auto got = log_line_time_stamp(w + " message");
        ASSERT_EQ(got.has_value(), general.has_value()) << w;
        if (got) {
            EXPECT_EQ(got->seconds, general->seconds) << w;
            EXPECT_EQ(got->nanos, general->nanos) << w;
        }
    }
}

}  // namespace
}  // namespace orv::app
