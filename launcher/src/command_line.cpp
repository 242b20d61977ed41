#include "orvane/launcher/command_line.hpp"

namespace orv::launcher {

void append_argument(std::wstring& line, std::wstring_view arg) {
    const bool quoted = arg.empty() || arg.find_first_of(L" \t") != std::wstring_view::npos;
    if (quoted) line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote must not be escaped by the argument's own trailing backslashes.
    line.append(quoted ? backslashes * 2 : backslashes, L'\\');
    if (quoted) line += L'"';
}

std::wstring command_line(std::wstring_view program, std::span<const std::wstring> args) {
    // The program name is read up to the next quote, without escapes; a Windows path holds
    // no quote.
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

std::optional<std::wstring> beside(std::wstring_view own_path, std::wstring_view name) {
    const auto cut = own_path.find_last_of(L"\\/");
    if (cut == std::wstring_view::npos) return std::nullopt;
    std::wstring folder(own_path.substr(0, cut));
    // A root ("C:\", "\") keeps its separator: without it "C:" would mean the drive's
    // current folder.
    if (folder.empty() || folder.back() == L':') folder += own_path[cut];
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    folder += name;
    return folder;
}

}  // namespace orv::launcher
