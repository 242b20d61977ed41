#include "orvane/platform/process.hpp"

namespace orv::platform {

namespace {

void append_argument(std::wstring& line, std::wstring_view arg) {
    const bool quoted = arg.empty() || arg.find_first_of(L" \t\n\v") != std::wstring_view::npos;
    if (quoted) line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes escape only a quote that follows them.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // Trailing backslashes must not escape the closing quote.
    line.append(quoted ? backslashes * 2 : backslashes, L'\\');
    if (quoted) line += L'"';
}

}  // namespace

Result<void> check_argument_words(std::span<const std::string> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].find('\0') != std::string::npos)
            return fail("argument " + std::to_string(i + 1) +
                        " holds a NUL character (U+0000), which no command line can carry");
    }
    return {};
}

std::wstring windows_command_line(std::wstring_view program, std::span<const std::wstring> args) {
    std::wstring line;
    line += L'"';
    line += program;
    line += L'"';
    for (const auto& arg : args) {
        line += L' ';
        append_argument(line, arg);
    }
    return line;
}

}  // namespace orv::platform
