#include "orvane/launcher/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "child.hpp"
#include "orvane/testing/support.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace orv::launcher {
namespace {

// Splits a command line by the MSVC run-time's documented rules: the program name up to the
// next blank outside quotes, without escapes; then arguments separated by blanks and tabs,
// where 2n backslashes before a quote give n and the quote delimits, 2n+1 give n and a
// literal quote, other backslashes are literal, and "" inside quotes is a literal quote.
std::vector<std::wstring> msvc_split(std::wstring_view s) {
    std::vector<std::wstring> out;
    std::size_t i = 0;
    const auto blank = [&](std::size_t at) { return s[at] == L' ' || s[at] == L'\t'; };
    std::wstring name;
    for (bool quoted = false; i < s.size() && (quoted || !blank(i)); ++i) {
        if (s[i] == L'"') {
            quoted = !quoted;
        } else {
            name += s[i];
        }
    }
    out.push_back(name);
    for (;;) {
        while (i < s.size() && blank(i)) ++i;
        if (i >= s.size()) break;
        std::wstring arg;
        bool quoted = false;
        while (i < s.size() && (quoted || !blank(i))) {
            if (s[i] == L'\\') {
                std::size_t n = 0;
                while (i < s.size() && s[i] == L'\\') ++n, ++i;
                if (i < s.size() && s[i] == L'"') {
                    arg.append(n / 2, L'\\');
                    if (n % 2 == 1) arg += L'"', ++i;
                } else {
                    arg.append(n, L'\\');
                }
            } else if (s[i] == L'"') {
                if (quoted && i + 1 < s.size() && s[i + 1] == L'"') {
                    arg += L'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += s[i++];
            }
        }
        out.push_back(arg);
    }
    return out;
}

struct QuoteCase {
    const char* what;
    std::vector<std::wstring> args;
    std::wstring tail;  // the line after the quoted program
};

const std::vector<QuoteCase>& quote_cases() {
    static const std::vector<QuoteCase> cases = {
        {"no arguments", {}, L""},
        {"plain words", {L"config", L"autostart", L"status"}, LR"( config autostart status)"},
        {"empty", {L""}, LR"( "")"},
        {"empty between others", {L"a", L"", L"b"}, LR"( a "" b)"},
        {"blank", {L"two words"}, LR"( "two words")"},
        {"lone blank", {L" "}, LR"( " ")"},
        {"tab", {L"tab\there"}, L" \"tab\there\""},
        {"line feed is no separator", {L"line\nfeed"}, L" line\nfeed"},
        {"quote without blank", {L"a\"b"}, LR"( a\"b)"},
        {"lone quote", {L"\""}, LR"( \")"},
        {"quotes with blanks", {L"say \"hi\" now"}, LR"( "say \"hi\" now")"},
        {"backslash before quote", {LR"(back\"quote)"}, LR"( back\\\"quote)"},
        {"two backslashes before quote", {LR"(x \\")"}, LR"( "x \\\\\"")"},
        {"inner backslashes stay single", {LR"(\\server\share\x)"}, LR"( \\server\share\x)"},
        {"trailing backslash unquoted", {LR"(C:\dir\)"}, LR"( C:\dir\)"},
        {"trailing backslash quoted", {LR"(C:\my dir\)"}, LR"( "C:\my dir\\")"},
        {"trailing backslashes quoted", {LR"(a b\\)"}, LR"( "a b\\\\")"},
        {"flag with quoted value", {L"--name=\"v w\""}, LR"( "--name=\"v w\"")"},
        {"non-ASCII", {L"Gr\u00fc\u00dfe \u65e5\u672c", L"\u00e9t\u00e9"}, L" \"Gr\u00fc\u00dfe \u65e5\u672c\" \u00e9t\u00e9"},
    };
    return cases;
}

std::vector<std::wstring> with_program(std::wstring program, const std::vector<std::wstring>& args) {
    std::vector<std::wstring> all{std::move(program)};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

TEST(CommandLine, QuotesExactlyAndSplitsBackByTheRunTimeRules) {
    const std::wstring program = LR"(C:\Program Files\Orvane\kvr.exe)";
    for (const auto& c : quote_cases()) {
        SCOPED_TRACE(c.what);
        const std::wstring line = command_line(program, c.args);
        EXPECT_EQ(line, L"\"" + program + L"\"" + c.tail);
        EXPECT_EQ(msvc_split(line), with_program(program, c.args));
    }
}

#ifdef _WIN32
TEST(CommandLine, RealParsersSplitBackTheSameArguments) {
    using testing::utf8;
    const auto echo = orv::testing::program("launcher_arg_echo");
    orv::testing::TempDir tmp;
    for (std::size_t i = 0; i < quote_cases().size(); ++i) {
        const auto& c = quote_cases()[i];
        SCOPED_TRACE(c.what);
        const std::wstring line = command_line(echo.wstring(), c.args);

        // The shell's splitter.
        int argc = 0;
        wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
        ASSERT_NE(argv, nullptr);
        const std::vector<std::wstring> shell(argv, argv + argc);
        LocalFree(argv);
        EXPECT_EQ(shell, with_program(echo.wstring(), c.args));

        // The C run-time of a real child.
        const auto record = tmp.path() / ("echo-" + std::to_string(i));
        const auto outcome =
            testing::run_line(echo, line, {.cwd = tmp.path(), .env = {{"ORVANE_ECHO_OUT", testing::utf8_path(record)}}},
                              tmp.path());
        ASSERT_EQ(outcome.exit_code, 0);
        const auto got = testing::wait_for_echo(record, std::chrono::seconds(5));
        ASSERT_TRUE(got.has_value());
        std::vector<std::string> expected;
        for (const auto& a : c.args) expected.push_back(utf8(a));
        EXPECT_EQ(got->args, expected);
        EXPECT_EQ(got->command_line, utf8(line));
    }
}
#endif

TEST(CommandLine, ToolPathIsBesideOwnExecutable) {
    struct Case {
        std::wstring own;
        std::optional<std::wstring> tool;
    };
    const Case cases[] = {
        {LR"(C:\Program Files\Orvane\launch_kvr.exe)", LR"(C:\Program Files\Orvane\kvr.exe)"},
        {LR"(C:\launch_kvr.exe)", LR"(C:\kvr.exe)"},
        {LR"(Z:/tmp/a b/launch_kvr.exe)", LR"(Z:/tmp/a b\kvr.exe)"},
        {LR"(Z:/launch_kvr.exe)", LR"(Z:/kvr.exe)"},
        {LR"(\\?\C:\x\launch_kvr.exe)", LR"(\\?\C:\x\kvr.exe)"},
        {LR"(\\server\share\launch_kvr.exe)", LR"(\\server\share\kvr.exe)"},
        {LR"(\launch_kvr.exe)", LR"(\kvr.exe)"},
        {LR"(launch_kvr.exe)", std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(beside(c.own, L"kvr.exe"), c.tool);
    }
}

}  // namespace
}  // namespace orv::launcher
