/*
 * Checks the log reader from the bottom up: the raw tail of a file, its split into entries, the
 * JSON form, the query match, the merged list of both logs and last the get_logs command. Tests
 * write files into a temporary folder and compare what the reader makes of them, mostly through
 * small helpers that reduce entries to plain strings. Except in the command tests, "now" is a
 * fixed instant passed in, so age limits don't depend on the clock. Some tests run a writer thread
 * beside the reader; there, atomic counters decide the order of steps.
 */
#include "orvane/app/logs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "orvane/app/app_state.hpp"
#include "orvane/base/lowercase.hpp"
#include "orvane/base/runtime.hpp"
#include "orvane/testing/blocking_file.hpp"
#include "orvane/testing/support.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orv::app {
namespace {

using orv::testing::TempDir;

// These are the file names the reader looks for inside the folder it is given; a test that wrote
// under another name would see an empty list.
constexpr std::string_view credential_log = "credential-daemon.log";
constexpr std::string_view proxy_log = "proxy-daemon.log";

// 2024-03-01T00:00:00Z
constexpr DateTime base_time{1'709'251'200, 0};

DateTime plus_minutes(DateTime t, std::int64_t m) { return add_minutes(t, m); }

// The single space after the stamp matters: a line that holds a stamp and nothing else doesn't
// start a record but continues the one before.
std::string line_at(DateTime t, std::string_view message) { return format_date_time(t) + " " + std::string(message); }

// Just the parts a test looks at: the time stamp as written in JSON, and the text.
struct Seen {
    // Empty for text that stands before the first stamped line of a file.
    std::optional<std::string> stamp;
    std::string source;
    std::string text;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Lets GoogleTest print readable values when a comparison of Seen lists fails.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << s.stamp.value_or("null") << ", " << s.source << ", \"" << s.text << "\"}";
}

// Stamps are compared in their formatted UTC form, so two spellings of one instant count as equal
// here while the text still shows the original spelling.
std::vector<Seen> seen(const std::vector<LogEntry>& entries) {
    std::vector<Seen> out;
    for (const auto& e : entries)
        out.push_back({e.timestamp ? std::optional(format_date_time(*e.timestamp)) : std::nullopt,
                       std::string(e.source), e.text});
    return out;
}

std::vector<std::string> texts(const std::vector<LogEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.text);
    return out;
}

// Reads with a fixed `now` and expects success. On an error it records the failure, with the
// message, and returns an empty list, so the calling test goes on to its own comparison. The error
// is touched only on failure, since the streamed part of EXPECT_TRUE is not evaluated otherwise.
std::vector<LogEntry> read_ok(const std::filesystem::path& dir, std::optional<std::int64_t> since,
                              std::string_view query, DateTime now = base_time) {
    auto r = read_logs_at(dir, since, query, now);
    EXPECT_TRUE(r.has_value()) << r.error().full();
    return r.value_or(std::vector<LogEntry>{});
}

// ---- read_log_tail ----

std::string lines_of_size(std::size_t size, std::string_view first) {
    // Gives exactly `size` bytes that start with `first` and end in LF: numbered lines are added
    // until the size is reached or passed, the surplus is cut off, and the last byte is
    // overwritten with LF. `size` must be at least 1, as back() needs a character.
    std::string s(first);
    for (int i = 0; s.size() < size; ++i) s += "2024-03-01T00:00:00Z filler line " + std::to_string(i) + "\n";
    s.resize(size);
    s.back() = '\n';
    return s;
}

TEST(LogTail, ReadsTheLast512KiBAndDropsTheCutLine) {
    // 524'288 is 512 * 1024, the most that still counts as whole; the next string is one byte
    // longer, so its tail starts at byte 1, inside the first line.
    const std::string exact = lines_of_size(524'288, "first line kept\n");
    const std::string longer = lines_of_size(524'289, "first line cut\n");
    // The extra LF in front makes 524'289 bytes, so the tail starts right after it, at a true line
    // start. The reader still drops up to the next LF, and the expected value does the same by
    // searching from index 1.
    const std::string at_line_start = "\n" + lines_of_size(524'288, "dropped though whole\n");
    const std::string no_lf(600'000, 'x');
    // For the text one byte too long, "first line cut" has 14 characters, so its LF is at index 14
    // and the expected tail starts at 15: 524'289 - 15 = 524'274 bytes. In the UTF-8 case 0xFF
    // can't start a character and 0xC3 lacks its second byte before the space, so each becomes one
    // U+FFFD.
    const struct {
        const char* name;
        std::string content;
        std::string expected;
    } cases[] = {
        {"exactly the tail size is read whole", exact, exact},
        {"one byte more drops up to the first LF", longer, longer.substr(longer.find('\n') + 1)},
        {"a cut at a line start still drops that line", at_line_start,
         at_line_start.substr(1 + at_line_start.find('\n', 1))},
        {"a tail without LF stays whole", no_lf, std::string(524'288, 'x')},
        {"a small file is read whole", "one\r\ntwo", "one\r\ntwo"},
        {"invalid UTF-8 becomes U+FFFD", "a\xFF\xC3 b\n", "a\uFFFD\uFFFD b\n"},
        {"an empty file", "", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto p = dir.write("x.log", c.content);
        const std::string got = read_log_tail(p);
        // The size is compared by itself, and the contents through a bool, so that a failure
        // doesn't print half a megabyte of text.
        EXPECT_EQ(got.size(), c.expected.size()) << c.name;
        EXPECT_TRUE(got == c.expected) << c.name;
    }
    // These guard the test data: the two boundary cases mean nothing if the strings are off by a
    // byte.
    EXPECT_EQ(exact.size(), 524'288u);
    EXPECT_EQ(longer.size(), 524'289u);
}

// A missing file, a missing parent folder and a folder that bears a log's name all give an empty
// string, with no error for the caller to handle.
TEST(LogTail, WhatCannotBeOpenedReadsAsEmpty) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "a-folder.log");
    EXPECT_EQ(read_log_tail(dir.path() / "missing.log"), "");
    EXPECT_EQ(read_log_tail(dir.path() / "no-such-folder" / "x.log"), "");
    EXPECT_EQ(read_log_tail(dir.path() / "a-folder.log"), "");
}

#ifndef _WIN32

// Only the credential log is broken in these; the proxy log shows that the rest of the
// reply is still there.
std::vector<std::string> proxy_only(const std::filesystem::path& dir) {
    // With no age limit and no query nothing is filtered out, so equality with a one-line list
    // also proves that the credential log added no entry.
    return texts(read_ok(dir, std::nullopt, ""));
}

// In a child of a death test: exits with 0 when the credential log reads as absent and
// the proxy log as `proxy_line`, having had 256 MiB and 30 seconds at most for it.
[[noreturn]] void read_with_bounded_memory(const std::filesystem::path& dir, const std::string& proxy_line) {
    // Both limits must be in place before the first read. If the alarm goes off, its signal ends
    // the child, which is not an exit with code 0.
    orv::testing::cap_address_space(std::size_t{256} << 20);
    ::alarm(30);
    const bool absent = read_log_tail(dir / std::string(credential_log)).empty();
    const bool rest = proxy_only(dir) == std::vector<std::string>{proxy_line};
    // Ends the child at once, without destructors or exit handlers, so that nothing but the two
    // checks decides the exit code.
    std::_Exit(absent && rest ? 0 : 1);
}

// A link to a device that never ends would be read until memory ran out. The read
// runs in a child with its memory bounded, so that a read without end fails there.
TEST(LogTailDeathTest, ALinkToAnEndlessDeviceReadsAsAbsent) {
    // In this style the child starts the test program anew and runs this test up to EXPECT_EXIT,
    // instead of going on from a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    std::filesystem::create_symlink("/dev/zero", dir.path() / std::string(credential_log));
    const std::string proxy_line = line_at(base_time, "proxy line");
    dir.write(proxy_log, proxy_line + "\n");
    // Running out of memory, a signal and a failed check all end the child in some way other than
    // code 0, so each shows up as a failure here.
    EXPECT_EXIT(read_with_bounded_memory(dir.path(), proxy_line), ::testing::ExitedWithCode(0), "");
}

// A FIFO held open by a writer that keeps writing would be read as long as it writes;
// one without a writer reads as absent as well.
TEST(LogTail, AFifoReadsAsAbsent) {
    TempDir dir;
    const std::string proxy_line = line_at(base_time, "proxy line");
    dir.write(proxy_log, proxy_line + "\n");
    orv::testing::Fifo fifo(dir.path() / std::string(credential_log), false);
    // A plain blocking open for reading would wait until a writer came, so that this call returns
    // at all is part of what is tested.
    EXPECT_EQ(read_log_tail(fifo.path()), "");
    EXPECT_EQ(proxy_only(dir.path()), std::vector<std::string>{proxy_line});

    // Declared before the thread, as is the FIFO, so both outlive it: the jthread's destructor
    // asks it to stop and joins it first.
    std::atomic<std::size_t> written{0};
    std::jthread writer([&](std::stop_token stop) {
        // On Linux, opening for both reading and writing doesn't wait for a reader, and keeps a
        // read end open so that writes don't break when the reader closes its own. Non-blocking
        // writes let the loop look at the stop token even while the FIFO is full.
        const int fd = ::open(fifo.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        const std::string chunk = lines_of_size(65536, line_at(base_time, "from the FIFO") + "\n");
        // Bounded, so that a reader without a bound still ends.
        while (!stop.stop_requested() && written < (64u << 20)) {
            const auto n = ::write(fd, chunk.data(), chunk.size());
            // A full FIFO gives -1, and the thread then pauses briefly before it tries again. A
            // partial write is fine, as the next one simply starts over from the chunk's first
            // byte; only the amount of data matters.
            if (n > 0) written += static_cast<std::size_t>(n);
            else std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::close(fd);
    });
    while (written == 0) std::this_thread::yield();
    // By now `written` is above zero, so the FIFO had data and a writer when this read began; an
    // empty result is not just a lack of input.
    EXPECT_EQ(read_log_tail(fifo.path()).size(), 0u);
    EXPECT_EQ(proxy_only(dir.path()), std::vector<std::string>{proxy_line});
}

#else

// The same on Windows: a pipe whose server keeps writing would be read as long as it
// writes.
TEST(LogTail, APipeReadsAsAbsent) {
    orv::testing::PipeServer server(L"orvane-log-probe");
    ASSERT_TRUE(server.ok()) << GetLastError();
    std::jthread writer([&] {
        const std::string chunk = lines_of_size(65536, line_at(base_time, "from the pipe") + "\n");
        // A client may connect between the creation of the pipe and this call. ConnectNamedPipe
        // then returns zero with ERROR_PIPE_CONNECTED, which counts as connected.
        if (!ConnectNamedPipe(server.handle(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        DWORD n = 0;
        // Bounded, so that a reader without a bound still ends.
        for (std::size_t total = 0; total < (8u << 20); total += n)
            if (!WriteFile(server.handle(), chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr)) break;
        server.finish("");
    });
    EXPECT_EQ(read_log_tail(server.path()).size(), 0u);
}

#endif

// However fast a log grows while it is read, one call reads no more than the bound.
// In each round the writer lengthens the file in steps of 256 KiB (a line break at the
// end of each, the rest left as a hole), faster than it can be read, until the round's
// read is over or 32 MiB have been added. A busy machine may let a read end before the
// writer runs again, so past the first 20 rounds they go on until one has read a growing
// file.
TEST(LogTail, AFileThatKeepsGrowingIsReadUpToTheBound) {
    TempDir dir;
    // Already longer than the 524'288-byte tail, so even the first round starts in the middle of
    // the file.
    const std::string first = lines_of_size(600'000, "first line\n");
    const auto path = dir.write(credential_log, first);
    constexpr int rounds = 20, most_rounds = 1000;
    constexpr std::uint64_t step = 256 * 1024, steps_per_round = 128;
    // Each holds a round number that only goes up: the reader sets `started` to open a round, the
    // writer sets `growing` once the file is longer, and the reader sets `read` when its call is
    // over, which ends the writer's steps for that round.
    std::atomic<int> started{0}, growing{0}, read{0};
    std::atomic<bool> writer_ok{true};
    std::jthread writer([&](std::stop_token stop) {
        // Opening for both in and out keeps the content and allows seeking. Append mode would put
        // each byte at the current end, and the file would grow by single bytes instead of whole
        // steps.
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        std::uint64_t size = first.size();
        for (int round = 1;; ++round) {
            while (started < round)
                if (stop.stop_requested()) return;
                else std::this_thread::yield();
            for (std::uint64_t i = 0; i < steps_per_round && read < round; ++i) {
                size += step;
                // Writing one byte at the new last position lengthens the file by a whole step:
                // the first one takes it from 600'000 to 862'144 bytes.
                out.seekp(static_cast<std::streamoff>(size - 1));
                out.put('\n');
                // Without the flush the byte could stay in the stream's buffer, and the reader
                // would be released before the file had grown.
                out.flush();
                if (!out.good()) writer_ok = false;
                growing = round;
            }
            growing = round;
        }
    });
    int grew_while_read = 0;
    for (int round = 1; round <= rounds || (grew_while_read == 0 && round <= most_rounds); ++round) {
        started = round;
        while (growing < round) std::this_thread::yield();
        const std::string tail = read_log_tail(path);
        read = round;
        // A failed assertion leaves the test here. The jthread's destructor then requests the
        // stop, which the writer sees once its steps for the round are done and it waits for the
        // next.
        ASSERT_LE(tail.size(), log_read_limit) << "round " << round;
        // Without growth the tail, less its cut first line, is shorter than this.
        if (tail.size() > log_tail_size) ++grew_while_read;
    }
    writer.request_stop();
    // Joined before the flag is checked, as the writer may set it to false up to its last step.
    writer.join();
    ASSERT_TRUE(writer_ok);
    // Otherwise the bound was never put to the test.
    EXPECT_GT(grew_while_read, 0);
}

// ---- parse_log_entries ----

TEST(LogParse, SplitsRecordsAtTimeStampedLines) {
    using S = Seen;
    // The stamp is the instant in UTC while the text keeps its own spelling: 02:00 at +02:00 gives
    // 00:00Z, and 23:00 on 29 February at -01:00 gives 00:00Z on 1 March. CR goes together with
    // its LF, so a CR at the end of a text without LF stays. Dropped blank lines leave no gap in
    // the joined text.
    const struct {
        const char* name;
        std::string text;
        std::vector<Seen> expected;
    } cases[] = {
        {"empty text", "", {}},
        {"only blank lines", "\n  \r\n\t\n", {}},
        {"offset converted to UTC, text unchanged",
         "2024-03-01T02:00:00+02:00 started\n",
         {S{"2024-03-01T00:00:00Z", "proxy", "2024-03-01T02:00:00+02:00 started"}}},
        {"CR LF line ends",
         "2024-03-01T00:00:00Z a\r\n  more\r\n2024-03-01T00:00:01Z b\r\n",
         {S{"2024-03-01T00:00:00Z", "proxy", "2024-03-01T00:00:00Z a\n  more"},
          S{"2024-03-01T00:00:01Z", "proxy", "2024-03-01T00:00:01Z b"}}},
        {"a last line without LF, its CR kept",
         "2024-03-01T00:00:00Z a\nlast\r",
         {S{"2024-03-01T00:00:00Z", "proxy", "2024-03-01T00:00:00Z a\nlast\r"}}},
        {"stamp-only, date-only and spaced date-times continue",
         "2024-03-01T00:00:00Z head\n2024-03-01T00:00:01Z\n2024-03-01 date only\n2024-03-01 00:00:02Z spaced\n",
         {S{"2024-03-01T00:00:00Z", "proxy",
            "2024-03-01T00:00:00Z head\n2024-03-01T00:00:01Z\n2024-03-01 date only\n2024-03-01 00:00:02Z spaced"}}},
        {"leading spaces kept, blank lines of any white space dropped",
         "2024-03-01T00:00:00Z head\n\n   \n\t\r\n\u3000\u00A0\n    indented\n\tTabbed\n",
         {S{"2024-03-01T00:00:00Z", "proxy", "2024-03-01T00:00:00Z head\n    indented\n\tTabbed"}}},
        {"text before the first stamp is one entry without one",
         "preamble 1\n  preamble 2\n2024-03-01T00:00:00Z first\n",
         {S{std::nullopt, "proxy", "preamble 1\n  preamble 2"},
          S{"2024-03-01T00:00:00Z", "proxy", "2024-03-01T00:00:00Z first"}}},
        {"fraction, leap second and unicode minus",
         "2016-12-31T23:59:60.120Z leap\n2024-02-29T23:00:00.000001\u221201:00 minus\n",
         {S{"2016-12-31T23:59:60.120Z", "proxy", "2016-12-31T23:59:60.120Z leap"},
          S{"2024-03-01T00:00:00.000001Z", "proxy", "2024-02-29T23:00:00.000001\u221201:00 minus"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(seen(parse_log_entries(LOG_SOURCES[1].name, c.text)), c.expected) << c.name;
}

// Compares addresses, not characters: an entry's source must point at the constant's own text, so
// that it needs no storage of its own. The line "b" has no stamp and joins the first entry, hence
// one entry.
TEST(LogParse, SourceIsTheConstantItself) {
    const auto entries = parse_log_entries(LOG_SOURCES[0].name, "2024-03-01T00:00:00Z a\nb\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source.data(), LOG_SOURCES[0].name.data());
}

// ---- JSON form ----

TEST(LogJson, WritesUtcStampsWithTheFewestExactFractionDigits) {
    const std::string_view cred = LOG_SOURCES[0].name;
    // The fraction has none, three, six or nine digits, whichever is the shortest that loses
    // nothing: 120'000'000 ns gives .120, 1'000 ns gives .000001 and 7 ns gives .000000007. A leap
    // second is held as 1'000'000'000 ns on top of second 59 and is written as second 60.
    const struct {
        LogEntry entry;
        std::string json;
    } cases[] = {
        {{base_time, cred, "whole second"},
         R"({"timestamp":"2024-03-01T00:00:00Z","source":"credential","text":"whole second"})"},
        {{DateTime{base_time.seconds, 120'000'000}, cred, "ms"},
         R"({"timestamp":"2024-03-01T00:00:00.120Z","source":"credential","text":"ms"})"},
        {{DateTime{base_time.seconds, 1'000}, cred, "us"},
         R"({"timestamp":"2024-03-01T00:00:00.000001Z","source":"credential","text":"us"})"},
        {{DateTime{base_time.seconds, 7}, cred, "ns"},
         R"({"timestamp":"2024-03-01T00:00:00.000000007Z","source":"credential","text":"ns"})"},
        {{DateTime{1'483'228'799, 1'000'000'000}, cred, "leap"},
         R"({"timestamp":"2016-12-31T23:59:60Z","source":"credential","text":"leap"})"},
        {{std::nullopt, LOG_SOURCES[1].name, "say \"hi\"\n\tnext"},
         R"({"timestamp":null,"source":"proxy","text":"say \"hi\"\n\tnext"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_entries_to_json({c.entry}), "[" + c.json + "]");
    EXPECT_EQ(log_entries_to_json({}), "[]");
}

// ---- matches_query ----

TEST(LogQuery, MatchesTheFullyLowerCasedText) {
    // Lower-casing follows the full Unicode rules. A capital sigma at the end of a word becomes
    // U+03C2, not U+03C3, so a query typed with U+03C3 and a space doesn't find it. U+0130 becomes
    // "i" plus U+0307, so "istanbul" fails where "i", U+0307, "s" is found.
    const struct {
        const char* name;
        std::string query;
        std::string text;
        std::string_view source;
        bool matches;
    } cases[] = {
        {"empty query", "", "anything", "proxy", true},
        {"another letter case", "ERROR", "2024-03-01T00:00:00Z Error: refused", "proxy", true},
        {"the source is not searched", "proxy", "2024-03-01T00:00:00Z started", "proxy", false},
        {"the stamp is part of the text", "2024-03-01t00", "2024-03-01T00:00:00Z x", "proxy", true},
        {"one space matches text with a space", " ", "2024-03-01T00:00:00Z x", "proxy", true},
        {"one space needs a space", " ", "preamble-without-spaces", "proxy", false},
        {"the query is not trimmed", " refused", "refused at once", "proxy", false},
        {"continuation lines are searched", "frame", "2024-03-01T00:00:00Z x\n  at frame 2", "credential", true},
        {"final sigma on both sides", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3 \u039F\u0394\u039F\u03A3",
         "proxy", true},
        {"final sigma in the text only", "\u03BF\u03B4\u03BF\u03C3 ", "\u039F\u0394\u039F\u03A3 x", "proxy", false},
        {"dotted capital I on both sides", "\u0130STANBUL", "in \u0130stanbul", "proxy", true},
        {"dotted capital I lower-cases with its dot", "istanbul", "in \u0130STANBUL", "proxy", false},
        {"dotted i found in dotted capital I", "i\u0307s", "\u0130S", "proxy", true},
        {"kelvin sign lower-cases to k", "key", "\u212AEY", "proxy", true},
        {"sharp s capital", "stra\u00DFe", "STRA\u1E9EE", "proxy", true},
    };
    for (const auto& c : cases) {
        const LogEntry e{std::nullopt, c.source, c.text};
        // matches_query takes a query that is already lower-cased and lower-cases just the entry's
        // text itself; passing "ERROR" as it stands would find nothing.
        EXPECT_EQ(matches_query(text::to_lower(c.query), e), c.matches) << c.name;
    }
}

// ---- read_logs ----

TEST(ReadLogs, NoLogsFolderGivesAnEmptyList) {
    TempDir dir;
    const auto r = read_logs_at(dir.path() / "Logs", 60, "x", base_time);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(log_entries_to_json(*r), "[]");
}

TEST(ReadLogs, AgeLimit) {
    TempDir dir;
    const DateTime now = base_time;
    // The cut-off is `now` less the limit, and a stamp equal to it is kept. With 60, the entry
    // exactly 60 minutes old stays and the one a nanosecond older goes. A negative limit puts the
    // cut-off in the future: -1 keeps the entry one minute ahead, -2 drops it too. Text without a
    // stamp has no age and passes each limit.
    dir.write(credential_log,
              "preamble-without-stamp\n" + line_at(plus_minutes(now, -61), "old") + "\n" +
                  line_at(plus_minutes(now, -60), "cut-off") +
                  "\n" + line_at(DateTime{plus_minutes(now, -60).seconds - 1, 999'999'999}, "just before") + "\n" +
                  line_at(plus_minutes(now, -59), "recent") + "\n" + line_at(now, "now") + "\n" +
                  line_at(plus_minutes(now, 1), "future") + "\n");
    const struct {
        std::optional<std::int64_t> since;
        std::vector<std::string> kept;  // messages, oldest first
    } cases[] = {
        {std::nullopt, {"preamble-without-stamp", "old", "just before", "cut-off", "recent", "now", "future"}},
        {60, {"preamble-without-stamp", "cut-off", "recent", "now", "future"}},
        {0, {"preamble-without-stamp", "now", "future"}},
        {-1, {"preamble-without-stamp", "future"}},
        {-2, {"preamble-without-stamp"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        // Strips the stamp and its space. The preamble has no space, so find gives npos, npos + 1
        // wraps around to 0, and the whole text is kept.
        for (const auto& t : texts(read_ok(dir.path(), c.since, "", now))) got.push_back(t.substr(t.find(' ') + 1));
        EXPECT_EQ(got, c.kept) << "sinceMinutes " << c.since.value_or(-999);
    }
}

TEST(ReadLogs, AgeLimitOutOfRangeFails) {
    TempDir dir;
    dir.write(credential_log, line_at(base_time, "x") + "\n");
    // The pairs differ by one minute, and both sides must fail, as must the extremes of the type.
    // INT64_MIN has no positive counterpart in 64 bits, so code that negates the limit without a
    // check would overflow.
    const std::int64_t cases[] = {153'722'867'280'913, -153'722'867'280'913, 153'722'867'280'912,
                                  -153'722'867'280'912, INT64_MAX, INT64_MIN};
    for (const std::int64_t n : cases) {
        const auto r = read_logs_at(dir.path(), n, "", base_time);
        // An age that can't be computed is an error, not an empty list, and the message has to
        // quote the number as it was given.
        ASSERT_FALSE(r.has_value()) << n;
        EXPECT_NE(r.error().full().find("sinceMinutes " + std::to_string(n)), std::string::npos) << r.error().full();
    }
    // Far, but within the years that a date-time can hold.
    EXPECT_EQ(read_ok(dir.path(), 5'000'000, "").size(), 1u);
}

TEST(ReadLogs, MergesBothFilesByInstant) {
    TempDir dir;
    // The lines are out of order on purpose, and the proxy log uses CR LF, so the result can't
    // come from simply joining the files.
    dir.write(credential_log,
              "cred preamble\n"
              "2024-03-01T00:00:02Z cred at 2\n"
              "2024-03-01T02:00:00+02:00 cred at 0 via offset\n"
              "2024-03-01T00:00:05Z cred at 5, first in file\n"
              "2024-03-01T00:00:05Z cred at 5, second in file\n");
    dir.write(proxy_log,
              "proxy preamble\r\n"
              "2024-03-01T00:00:05Z proxy at 5\r\n"
              "2024-03-01T00:00:01Z proxy at 1\r\n"
              "2024-02-29T23:00:03\u221201:00 proxy at 3 via unicode minus\r\n");
    // Entries without a stamp come first, then the rest by instant and not by spelling. On a tie
    // the credential log goes before the proxy log, and within one file the order of lines stays,
    // as the three entries at second 5 show.
    EXPECT_EQ(texts(read_ok(dir.path(), std::nullopt, "")),
              (std::vector<std::string>{
                  "cred preamble",
                  "proxy preamble",
                  "2024-03-01T02:00:00+02:00 cred at 0 via offset",
                  "2024-03-01T00:00:01Z proxy at 1",
                  "2024-03-01T00:00:02Z cred at 2",
                  "2024-02-29T23:00:03\u221201:00 proxy at 3 via unicode minus",
                  "2024-03-01T00:00:05Z cred at 5, first in file",
                  "2024-03-01T00:00:05Z cred at 5, second in file",
                  "2024-03-01T00:00:05Z proxy at 5",
              }));
    const auto proxy_only = read_ok(dir.path(), std::nullopt, "PROXY AT");
    ASSERT_EQ(proxy_only.size(), 3u);
    for (const auto& e : proxy_only) EXPECT_EQ(e.source, "proxy");
    // "proxy" is a source name, but only texts are searched.
    EXPECT_EQ(read_ok(dir.path(), std::nullopt, "proxy").size(), 4u);
}

TEST(ReadLogs, KeepsTheNewest2000OldestFirst) {
    TempDir dir;
    std::string cred = "preamble goes first when over the limit\n", proxy;
    // Entries 2k (credential) and 2k+1 (proxy) share an instant: credential comes first.
    const auto line = [](int i) {
        // Integer division gives two neighbours one instant: entries 1000 and 1001 both fall on
        // second 500.
        return line_at(DateTime{base_time.seconds + i / 2, 0}, "entry " + std::to_string(i));
    };
    for (int i = 0; i < 2500; ++i) (i % 2 ? proxy : cred) += line(i) + "\n";
    dir.write(credential_log, cred);
    dir.write(proxy_log, proxy);
    // The query leaves out the preamble, so exactly 2500 entries match and the limit of 2000
    // removes 0 to 499. That the count is still 2000 shows that filtering comes before the limit.
    const auto entries = read_ok(dir.path(), std::nullopt, "ENTRY");
    ASSERT_EQ(entries.size(), 2000u);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const int i = 500 + static_cast<int>(k);
        ASSERT_EQ(entries[k].text, line(i));
        ASSERT_EQ(entries[k].source, i % 2 ? "proxy" : "credential");
    }
    // With the preamble the limit drops it first, then the oldest.
    const auto all = read_ok(dir.path(), std::nullopt, "");
    ASSERT_EQ(all.size(), 2000u);
    EXPECT_EQ(all.front().text, line(500));
}

TEST(ReadLogs, FileThatGrowsWhileItIsRead) {
    TempDir dir;
    const auto path = dir.path() / std::string(credential_log);
    // Below the 2000-entry limit, and well below 512 KiB in bytes, so neither limit cuts anything
    // and each read has to start at the first line.
    constexpr int lines = 1900;
    std::string expected;
    for (int i = 0; i < lines; ++i)
        expected += line_at(DateTime{base_time.seconds + i, 0}, "grown line " + std::to_string(i)) + "\n";
    dir.write(credential_log, "");

    std::atomic<bool> writer_ok{true};
    std::atomic<std::size_t> written{0};
    std::atomic<int> rounds{0};
    // The writer appends in batches of 100 lines; each batch starts once another read
    // has begun, so that the reads fall while the file grows.
    std::jthread writer([&] {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        if (!out.is_open()) {
            writer_ok = false;
            // Lets the reader's loop end; otherwise it would wait without end for a file that
            // nobody writes.
            written = expected.size();
            return;
        }
        for (std::size_t pos = 0, line = 0; pos < expected.size(); ++line) {
            if (line % 100 == 0)
                while (rounds < static_cast<int>(line / 100)) std::this_thread::yield();
            const std::size_t end = expected.find('\n', pos) + 1;
            out.write(expected.data() + pos, static_cast<std::streamsize>(end - pos));
            out.flush();
            if (!out.good()) writer_ok = false;
            pos = end;
            // Set after the flush, so the count never runs ahead of what a reader can find in the
            // file.
            written = pos;
        }
    });
    std::size_t previous = 0;
    while (written < expected.size()) {
        // Taken before the read, so these bytes must show up in its result; what the writer adds
        // meanwhile may or may not.
        const std::size_t before = written;
        ++rounds;
        std::string joined;
        for (const auto& t : texts(read_ok(dir.path(), std::nullopt, ""))) joined += (joined.empty() ? "" : "\n") + t;
        // Whatever was read is the start of the file (its last line perhaps cut), and at
        // least what was there before the call.
        ASSERT_EQ(expected.compare(0, joined.size(), joined), 0) << "round " << rounds;
        // The plus one stands for the last LF, which is not part of an entry's text: a file of 100
        // whole lines joins to one byte less than was written.
        ASSERT_GE(joined.size() + 1, before) << "round " << rounds;
        ASSERT_GE(joined.size(), previous) << "round " << rounds;
        previous = joined.size();
        while (written == before) std::this_thread::yield();
    }
    writer.join();
    EXPECT_TRUE(writer_ok) << "the writer could not go on writing while the log was read";
    // Follows from the batches: the last one can't start before 18 reads have begun, so a lower
    // count would mean that the two threads were not in step.
    EXPECT_GE(rounds, 18);
    EXPECT_EQ(read_ok(dir.path(), std::nullopt, "").size(), static_cast<std::size_t>(lines));
}

// read_logs searches whole texts at once where it can; it must agree with the entry by
// entry definition: parse, filter with matches_query, stable sort, keep the newest.
TEST(ReadLogs, AgreesWithTheEntryByEntryDefinition) {
    // A fixed seed, so a failing round can be run again with the same library.
    std::mt19937 rng(5150);
    // The pieces are cut so that joining them makes the hard cases: "ERR" and "OR" form a word
    // across two pieces, a stamp may land in the middle of a line where it starts nothing, and
    // "{}" becomes one digit, so equal and descending instants are common.
    const std::vector<std::string> pieces = {
        "2024-03-01T00:00:0{}Z ", "Error ", "error", "ok ", "  at frame\n", "\r\n", "\n", "\n\n", "   \n",
        "ERR", "OR\n", "x", "\u0130", "\u039F\u03A3 ", "KEY", "\u212Aey",
    };
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), count(0, 60);
    std::uniform_int_distribution<int> digit(0, 9);
    const auto make = [&](bool ascii) {
        std::string t;
        // At most 60 pieces, so neither the entry limit nor the tail size is reached and the
        // expected list needs no trimming. Zero pieces gives an empty file.
        for (std::size_t n = count(rng); n > 0; --n) {
            std::string p = pieces[pick(rng)];
            // The cast is needed because char may be signed, and a byte of 0x80 or more would then
            // compare as negative.
            if (ascii && std::any_of(p.begin(), p.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
                continue;
            if (const auto at = p.find("{}"); at != std::string::npos) p.replace(at, 2, std::to_string(digit(rng)));
            t += p;
        }
        return t;
    };
    // Queries with a line break can match inside one entry, but also across the border of two when
    // a whole text is searched; the second kind must not count as a match.
    const std::vector<std::string> queries = {"", "error", "ERROR", "r\nerr", "or\n", "\n", " ", "or ok", "frame",
                                              "z err", "i\u0307", "key", "\u03BF\u03C2", "0z", "x\n  at"};
    for (int round = 0; round < 300; ++round) {
        TempDir dir;
        // Gives each mix of plain and non-ASCII files: round 0 has a plain credential log only,
        // round 1 a plain proxy log only, round 2 two plain ones and round 3 none.
        const std::string cred = make(round % 2 == 0), proxy = make(round % 3 != 0);
        dir.write(credential_log, cred);
        dir.write(proxy_log, proxy);
        for (const auto& q : queries) {
            std::vector<LogEntry> expected;
            const std::string lq = text::to_lower(q);
            for (const auto& [source, content] :
                 {std::pair(LOG_SOURCES[0].name, cred), std::pair(LOG_SOURCES[1].name, proxy)})
                for (auto& e : parse_log_entries(source, content))
                    if (matches_query(lq, e)) expected.push_back(std::move(e));
            // An empty optional sorts before any value, which puts unstamped text first. The
            // stable sort keeps credential before proxy on equal stamps, as the entries were
            // collected in that order.
            std::stable_sort(expected.begin(), expected.end(),
                             [](const LogEntry& a, const LogEntry& b) { return a.timestamp < b.timestamp; });
            ASSERT_EQ(read_ok(dir.path(), std::nullopt, q), expected)
                << "query \"" << q << "\"\ncredential: " << ::testing::PrintToString(cred)
                << "\nproxy: " << ::testing::PrintToString(proxy);
        }
    }
}

// ---- the command ----

struct CommandFixture {
    // Must stay the first member: `state` is built from its path, and members are destroyed in
    // reverse, so the folder outlasts the state that points into it.
    TempDir dir;
    Runtime rt{2, 2};
    AppState state;

    // Static, as it runs while `state` is still being built. It just forms the names and creates
    // no folder, which is why a test starts without logs.
    static desktop::DesktopPaths paths_for(const std::filesystem::path& dir) {
        auto logs = platform::to_utf8_path(dir / "Logs");
        auto config = platform::to_utf8_path(dir / "Config");
        return desktop::DesktopPaths{*config, *config, *logs, "\\\\.\\pipe\\S-1-5-21\\orvane_desktop"};
    }
    CommandFixture() : state(paths_for(dir.path())) {}

    // Takes the arguments as JSON text, brings them into canonical form and waits for the
    // command's result, so a test sees the same string or error that the command gives.
    CommandResult call(std::string_view args_json) {
        auto args = json::parse(args_json);
        EXPECT_TRUE(args.has_value()) << args_json;
        return block_on(rt, get_logs(json::canonical(*args), CommandContext{state, rt}));
    }
};

TEST(GetLogsCommand, ReturnsTheJsonArray) {
    CommandFixture f;
    EXPECT_EQ(f.call(R"({"query":""})"), CommandResult("[]")) << "no logs folder yet";

    // The command is given no `now`, so this test uses the real clock. Ages of 120 and 10 minutes
    // lie far enough from the limit of 60 that a slow run doesn't change the outcome.
    const DateTime now = now_utc();
    const std::string old_line = line_at(plus_minutes(now, -120), "old Error");
    const std::string new_line = line_at(DateTime{plus_minutes(now, -10).seconds, 0}, "new error");
    f.dir.write(std::filesystem::path("Logs") / std::string(credential_log), old_line + "\n" + new_line + "\n");
    f.dir.write(std::filesystem::path("Logs") / std::string(proxy_log), "started\n");

    // An empty stamp stands for null. Results are compared as strings, so the keys must be written
    // in the command's own order.
    const auto entry = [](std::string_view stamp, std::string_view source, std::string_view text) {
        std::string s;
        json::Writer w(s);
        w.begin_object().key("timestamp");
        if (stamp.empty()) w.null(); else w.string(stamp);
        w.key("source").string(source).key("text").string(text).end_object();
        return s;
    };
    const std::string old_json = entry(format_date_time(*log_line_time_stamp(old_line)), "credential", old_line);
    const std::string new_json = entry(format_date_time(*log_line_time_stamp(new_line)), "credential", new_line);
    const std::string started = entry("", "proxy", "started");

    // The unstamped "started" comes first and passes both 60 and -60, but not the query "error".
    // With -60 the cut-off is an hour ahead, so both stamped lines go.
    const struct {
        const char* args;
        std::string result;
    } cases[] = {
        {R"({"query":""})", "[" + started + "," + old_json + "," + new_json + "]"},
        {R"({"sinceMinutes":null,"query":"ERROR"})", "[" + old_json + "," + new_json + "]"},
        {R"({"sinceMinutes":60,"query":""})", "[" + started + "," + new_json + "]"},
        {R"({"sinceMinutes":60,"query":"error"})", "[" + new_json + "]"},
        {R"({"sinceMinutes":-60,"query":""})", "[" + started + "]"},
    };
    for (const auto& c : cases) EXPECT_EQ(f.call(c.args), CommandResult(c.result)) << c.args;
}

TEST(GetLogsCommand, RefusesBadArgumentsAndOutOfRangeAges) {
    CommandFixture f;
    // Two kinds of refusal: 9223372036854775808 is one more than a signed 64-bit integer holds and
    // fails as an argument, while 153722867280913 is a valid integer whose age is out of range.
    // The latter fails although the fixture has no logs folder, so a missing folder doesn't hide a
    // bad age.
    const struct {
        const char* args;
        const char* error_holds;
    } cases[] = {
        {R"({})", "command get_logs missing required key query"},
        {R"({"sinceMinutes":60})", "missing required key query"},
        {R"({"query":null})", "`query`"},
        {R"({"query":5})", "`query`"},
        {R"({"sinceMinutes":1.5,"query":""})", "`sinceMinutes`"},
        {R"({"sinceMinutes":"60","query":""})", "`sinceMinutes`"},
        {R"({"sinceMinutes":9223372036854775808,"query":""})", "`sinceMinutes`"},
        {R"({"sinceMinutes":153722867280913,"query":""})", "sinceMinutes 153722867280913"},
    };
    for (const auto& c : cases) {
        const auto r = f.call(c.args);
        ASSERT_FALSE(r.has_value()) << c.args;
        EXPECT_NE(r.error().find(c.error_holds), std::string::npos) << c.args << " gave " << r.error();
    }
}

}  // namespace
}  // namespace orv::app
